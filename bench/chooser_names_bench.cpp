// Links: app::widgets
// The time the Send files chooser spends cutting names in a large folder.
// A folder of 10,000 files (--names N) whose long names share their start
// and their end, as a survey's or a camera's do, is shown in Qt's own
// chooser at the size it has on a 1024 x 768 screen at scale 2, where
// every name is cut, with the columns and the name cutter a viewer's
// chooser has (FileChooser::fitColumns), on Qt's offscreen platform.
//
// Two phases: the folder loading (the file-system model tells of its
// entries in batches, and sorts them); then 3 s in which the model tells of
// entries whose size, date or picture it learnt anew, one signal an entry,
// as it does for a folder a program writes into, while the person scrolls
// the list a row at a time.
//
// Every drawing of a name goes through the cutter, timed here; a drawing in
// which the cutter found again what tells every name of the folder from the
// others takes about as long as one chooserNames::distinctParts over the
// folder's names, timed alone first. For each phase it prints, once the
// model has been quiet for a second: the model's signals, the names drawn,
// the milliseconds spent drawing them, and how many of those drawings found
// the parts again (those that took at least half the time of one finding)
// and the milliseconds they took.
//
//     cmake --build build/rel --target chooser_names_bench
//     unshare -rn sh -c 'ip link set lo up && h=$(mktemp -d) && \
//         HOME=$h XDG_CONFIG_HOME=$h/config TMPDIR=$h \
//         build/rel/bench/chooser_names_bench'
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Viewer/Dialogs/FileChooser.hpp"
#include "app/core/Viewer/Window/ChooserNames.hpp"

#include "bench/scratch_folder.hpp"

namespace {

constexpr int kQuietMs = 1000;
constexpr int kLoadMs = 300000;
constexpr int kTellMs = 3000;
constexpr int kTellEveryMs = 20;
constexpr int kTold = 10;

// What the list's model told, since the last report; `quiet` since its last
// word.
struct Signals
{
    int inserted = 0;
    int changed = 0;
    int laidOut = 0;
    QElapsedTimer quiet;

    Signals() { quiet.start(); }
    void heard(int& count)
    {
        ++count;
        quiet.restart();
    }
};

std::string nameOf(int number)
{
    return "Site survey of the riverside parcel, plot " + std::to_string(number) +
           ", with boundary notes and measured drawings.pdf";
}

// Draws the names through the chooser's own cutter, timing each drawing.
class TimedNames final : public QStyledItemDelegate
{
public:
    TimedNames(QAbstractItemDelegate& cutter, QObject* parent)
        : QStyledItemDelegate(parent), m_cutter(cutter)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QElapsedTimer timer;
        timer.start();
        m_cutter.paint(painter, option, index);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_cutter.sizeHint(option, index);
    }

    mutable std::vector<double> times;

private:
    QAbstractItemDelegate& m_cutter;
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform warns of every window operation it lacks.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type != QtWarningMsg ||
                !message.startsWith(QStringLiteral("This plugin does not support"))) {
                qt_message_output(type, context, message);
            }
        });
    int names = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--names" && i + 1 < argc) {
            names = std::stoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: chooser_names_bench [--names N]\n");
            return 1;
        }
    }
    QApplication application(argc, argv);
    bench::ScratchFolder scratch("chooser_names_bench");
    std::vector<std::u16string> all;
    for (int number = 0; number < names; ++number) {
        std::ofstream{scratch.path() / nameOf(number)};
        all.push_back(QString::fromStdString(nameOf(number)).toStdU16String());
    }
    // One finding of the parts, alone.
    QElapsedTimer once;
    once.start();
    const std::size_t found = app::chooserNames::distinctParts(all).size();
    const double findingMs = static_cast<double>(once.nsecsElapsed()) / 1e6;
    std::printf("%zu names; one finding of what tells them apart: %.1f ms\n", found, findingMs);

    // As a viewer opens its chooser, at its size on a small screen.
    QWidget window;
    window.resize(560, 420);
    window.show();
    QFileDialog chooser(&window, QStringLiteral("Send files to Demo"));
    chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.resize(512, 370);
    app::FileChooser::fitColumns(chooser);
    QTreeView* list = app::FileChooser::detailList(chooser);
    if (list == nullptr || list->itemDelegateForColumn(0) == nullptr) {
        std::fprintf(stderr, "the chooser has no name cutter\n");
        return 1;
    }
    auto* timed = new TimedNames(*list->itemDelegateForColumn(0), list);
    list->setItemDelegateForColumn(0, timed);
    chooser.open();

    const QAbstractItemModel& model = *list->model();
    Signals told;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { told.heard(told.inserted); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { told.heard(told.changed); });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { told.heard(told.laidOut); });
    const auto settle = [&] {
        const QDeadlineTimer deadline(kLoadMs);
        while (!(model.rowCount(list->rootIndex()) >= names && told.quiet.elapsed() > kQuietMs)) {
            if (deadline.hasExpired()) {
                throw std::runtime_error("the folder did not settle: " +
                                         std::to_string(model.rowCount(list->rootIndex())) +
                                         " of " + std::to_string(names) + " entries");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    const auto report = [&](const char* phase) {
        double drawnMs = 0;
        double findingsMs = 0;
        int findings = 0;
        for (const double ms : timed->times) {
            drawnMs += ms;
            if (ms >= findingMs / 2) {
                ++findings;
                findingsMs += ms;
            }
        }
        std::printf("%s: %d rows inserted, %d entries changed, %d new orders told\n", phase,
                    told.inserted, told.changed, told.laidOut);
        std::printf(
            "    names drawn %zu times in %.1f ms, of which %d found the parts again in "
            "%.1f ms\n",
            timed->times.size(), drawnMs, findings, findingsMs);
        timed->times.clear();
        told = Signals{};
    };

    try {
        chooser.setDirectory(QFile::decodeName(QByteArray::fromStdString(scratch.path().string())));
        settle();
        report("while the folder loads");

        // The model tells of entries whose size, date or picture it learnt
        // anew, one signal for each entry, all its columns, as it does when it
        // finds an entry changed: kTold entries every kTellEveryMs for kTellMs,
        // while the person scrolls the list a row at a time (a folder a program
        // writes into while the chooser shows it).
        auto& files = const_cast<QAbstractItemModel&>(model);
        const QModelIndex folder = list->rootIndex();
        QElapsedTimer telling;
        telling.start();
        for (int round = 0; telling.elapsed() < kTellMs; ++round) {
            for (int entry = 0; entry < kTold; ++entry) {
                const int row = (round * kTold + entry) * 7919 % names;
                emit files.dataChanged(files.index(row, 0, folder),
                                       files.index(row, files.columnCount(folder) - 1, folder));
            }
            list->verticalScrollBar()->setValue(round % (names / 2));
            const QDeadlineTimer step(kTellEveryMs);
            while (!step.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        settle();
        report("scrolling while the model tells of entries changed for 3 s");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    chooser.reject();
    return 0;
}
