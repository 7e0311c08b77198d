// The demo as the program runs it (its host, its viewer's window and view)
// with a host that records what arrives: every input record the viewer sends
// is printed as one line on standard output, for the end-to-end input test
// to compare with the X events it made.
//
//   demo_input_host [demo switches]
//
// Prints "open" once the viewer's window is up, "picture" once it has the
// picture's size (and has sized itself to it), then lines such as
// "move 32819 32859", "button 0 down 32819 32859", "wheel 120 vertical",
// "key 65 30 down", "release all".
//
// With --actual-size the viewer shows the picture at one remote pixel per
// device pixel instead of fitting it to the window; with --type-characters
// it sends characters as typed here. Without them it fits the picture and
// sends keys as keys, whatever an earlier run left in the settings.
//
// With --two-displays the host lists two displays of the picture's size once
// the viewer has its first picture (printing "displays"), answers the
// viewer's choice of a display with the screen that shows it (printing
// "select N", N -1 for all of them), prints each picture quality it is
// asked for from then on ("quality N"), and paints as a busy host does, at 2, 6 and 12 frames a
// second in turn, so the viewer's statistics change every second; each change of the viewer's
// statistics text prints "statistics".
//
// With --report-send-shortcuts the viewer's Send shortcuts, as its toolbar
// shows it, prints "send shortcuts on" or "send shortcuts off" before "open"
// and again at each change.
//
// With --send-three the viewer sends three files of 8 MB with 80-character
// names once the demo's own sample file has gone, and the host takes file
// data at about 1 MB/s, so the send runs for some 24 s; while it sends
// them, each change of its transfer line prints "line " and the text the
// toolbar shows, cut as the window's width has it.
//
// With --report-transfer the host takes file data at about 1 MB/s too, and
// each change of the viewer's transfer line prints "transfer", the number
// of fixed items the toolbar's row shows (the others are in "»"), the
// line's whole text and the text the toolbar shows, separated by tabs, once
// the toolbar has laid itself out for it.
//
// With --report-popup, "popup" and the entries of the popup that keys go to
// (a menu's entries or a list's rows, each after a tab, the marked one
// after ">" too) once Qt routes keys to it and one of the program's windows
// has the keyboard, again at each move of its mark, and "popup none" once
// keys go to no popup: a menu opened by a click may still be on its way
// when the next key is sent.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Subscription.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/RawMessage.hpp"

#include "app/QtMainExecutor.hpp"
#include "app/TollivaneServices.hpp"
#include "app/Viewer/Toolbar/ReadOut.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Demo/DemoHost.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/e2e/InputRecords.hpp"

namespace {

// The main thread and the host session's thread both print: one line at a
// time, so that no line is cut into by another.
std::mutex outputLock;

void printLine(const std::string& line)
{
    const std::lock_guard lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The host's screen with two displays side by side, `selected` shown.
kit::ScreenInfo twoDisplays(int selected)
{
    constexpr int kWidth = kit::TestHostSession::kWidth;
    constexpr int kHeight = kit::TestHostSession::kHeight;
    return kit::ScreenInfo{
        selected,
        kWidth,
        kHeight,
        "Test",
        {{"Left", 0, 0, kWidth, kHeight, true}, {"Right", kWidth, 0, kWidth, kHeight, false}}};
}

// A host of two displays that keeps painting. Its session's messages come
// on that session's thread; the painting runs on the main thread.
class TwoDisplays
{
public:
    void heard(const kit::RawMessage& message, const std::shared_ptr<kit::Connection>& connection)
    {
        if (message.kind() == kit::MessageType::setQuality) {
            const std::lock_guard lock(m_mutex);
            if (!m_connection.expired()) {
                printLine("quality " + std::to_string(message.decode<kit::SetQuality>().preset));
            }
        } else if (message.kind() == kit::MessageType::frameAck) {
            const std::lock_guard lock(m_mutex);
            if (!m_connection.expired()) {
                return;
            }
            m_connection = connection;
            connection->send(twoDisplays(0));
            printLine("displays");
        } else if (message.kind() == kit::MessageType::selectMonitor) {
            const int index = message.decode<kit::SelectMonitor>().index;
            printLine("select " + std::to_string(index));
            connection->send(twoDisplays(index));
        }
    }

    // Every few milliseconds: the frames due by now.
    void paint()
    {
        std::shared_ptr<kit::Connection> connection;
        {
            const std::lock_guard lock(m_mutex);
            connection = m_connection.lock();
        }
        if (!connection) {
            return;
        }
        constexpr int kRates[] = {2, 6, 12};
        const double now = m_clock.now();
        const auto second = static_cast<long>(now);
        const int rate = kRates[second % 3];
        const long due = second * 100 + static_cast<long>((now - double(second)) * rate);
        if (due == m_painted) {
            return;
        }
        m_painted = due;
        const auto colour = kit::SolidColor::encode(static_cast<std::uint8_t>(due % 200), 64, 32);
        constexpr int kWidth = kit::TestHostSession::kWidth;
        constexpr int kHeight = kit::TestHostSession::kHeight;
        connection->send(kit::Frame{++m_seq,
                                    kWidth,
                                    kHeight,
                                    {kit::FrameRect{0, 0, kWidth, kHeight, kit::proto::kEncSolid,
                                                    kit::Bytes(colour.begin(), colour.end())}}});
    }

private:
    std::mutex m_mutex;
    std::weak_ptr<kit::Connection> m_connection;  // Guarded by m_mutex.
    // Main thread only.
    kit::SystemClock m_clock;
    long m_painted = -1;
    // The test session sent frame 1.
    std::uint32_t m_seq = 1;
};

// Says which popup keys go to, as the program routes them (Qt hands every
// key that reaches one of its windows to the active popup), and which of
// its entries is marked. Looked at once the event loop is back after a
// popup is shown or hidden (Qt makes a popup the active one only after its
// show event), whenever the keyboard moves between the program's windows,
// and whenever a popup's marked entry changes.
class PopupReport : public QObject
{
public:
    PopupReport()
    {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &PopupReport::report);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
            if (type == QEvent::Show) {
                follow(*static_cast<QWidget*>(watched));
            }
            QTimer::singleShot(0, this, &PopupReport::report);
        }
        return false;
    }

private:
    // Hears of each move of the popup's mark: a menu's marked entry, or the
    // current row of a list (a picker's).
    void follow(QWidget& popup)
    {
        if (auto* menu = qobject_cast<QMenu*>(&popup)) {
            connect(menu, &QMenu::hovered, this, &PopupReport::report, Qt::UniqueConnection);
        } else if (auto* list = popup.findChild<QAbstractItemView*>()) {
            connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                    &PopupReport::report, Qt::UniqueConnection);
        }
    }

    void report()
    {
        std::string line = "popup none";
        QWidget* popup = QApplication::activePopupWidget();
        if (popup != nullptr && QGuiApplication::focusWindow() != nullptr) {
            line = "popup";
            const auto entry = [&line](const QString& text, bool marked) {
                line += (marked ? "\t>" : "\t") + text.toStdString();
            };
            if (const auto* menu = qobject_cast<QMenu*>(popup)) {
                for (const QAction* action : menu->actions()) {
                    if (action->isVisible() && !action->isSeparator()) {
                        entry(action->text(), action == menu->activeAction());
                    }
                }
            } else if (const auto* list = popup->findChild<QAbstractItemView*>()) {
                const QAbstractItemModel& model = *list->model();
                for (int row = 0; row < model.rowCount(list->rootIndex()); ++row) {
                    const QModelIndex index = model.index(row, 0, list->rootIndex());
                    entry(index.data().toString(), index == list->currentIndex());
                }
            } else {
                line += std::string("\t") + popup->metaObject()->className();
            }
        }
        if (line != m_last) {
            m_last = line;
            printLine(line);
        }
    }

    std::string m_last = "popup none";
};

// Three files of 8 MB whose names are 80 characters long, in a folder of
// their own under the temporary directory.
std::vector<std::filesystem::path> threeFiles()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "demo_input_host three files";
    std::filesystem::create_directories(folder);
    const std::string names[] = {
        "Site survey of the riverside parcel with boundary notes and measured drawing.pdf",
        "Planning application for the riverside parcel, second revision with comments.pdf",
        "Photographs of the riverside parcel taken from the north bank in early spring.zip",
    };
    std::vector<std::filesystem::path> files;
    const std::string block(1 << 20, 'x');
    for (const std::string& name : names) {
        files.push_back(folder / name);
        std::ofstream out(files.back(), std::ios::binary);
        for (int i = 0; i < 8; ++i) {
            out << block;
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    auto executor = std::make_shared<app::QtMainExecutor>();
    const app::LaunchSwitches switches(arguments);
    int code = 0;
    {
        auto given = [&arguments](std::string_view name) {
            return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
        };
        const bool displays = given("--two-displays");
        const bool actualSize = given("--actual-size");
        const bool typeCharacters = given("--type-characters");
        // The viewer's choices, whatever an earlier run left in the settings.
        const auto store = kit::SettingsStore::standard();
        store->update([&](kit::Settings& settings) {
            settings.fitToWindow = !actualSize;
            for (auto& [host, view] : settings.views) {
                view.fit = !actualSize;
            }
            settings.typeCharacters = typeCharacters;
        });
        app::TollivaneServices services(store, executor, switches);
        kit::Subscription sized;
        kit::Subscription ticks;
        kit::Subscription shortcuts;
        const bool reportShortcuts = std::find(arguments.begin(), arguments.end(),
                                               "--report-send-shortcuts") != arguments.end();
        app::DemoHost::Options options = app::DemoHost::options(switches);
        TwoDisplays host;
        QTimer painter;
        if (displays) {
            QObject::connect(&painter, &QTimer::timeout, [&host] { host.paint(); });
            painter.start(10);
        }
        const bool sendThree = given("--send-three");
        const bool reportTransfer = given("--report-transfer");
        const bool slowFiles = sendThree || reportTransfer;
        kit::Subscription transferLine;
        kit::Subscription transferReport;
        std::optional<PopupReport> popups;
        if (given("--report-popup")) {
            popups.emplace();
        }
        options.onHostMessage = [displays, slowFiles, &host](
                                    const kit::RawMessage& message,
                                    const std::shared_ptr<kit::Connection>& connection) {
            if (displays) {
                host.heard(message, connection);
            }
            if (slowFiles && message.kind() == kit::MessageType::fileData) {
                // About 1 MB/s: the session's thread reads on after the time
                // its bytes take at that rate.
                std::this_thread::sleep_for(std::chrono::microseconds(message.payload.size()));
            }
            if (const std::string line = app::test::describeInput(message); !line.empty()) {
                printLine(line);
            }
        };
        const auto demo = app::DemoHost::start(
            options, executor,
            [&services, &sized, &ticks, &shortcuts, &transferLine, &transferReport, displays,
             reportShortcuts, sendThree,
             reportTransfer](std::shared_ptr<kit::RemoteSession> session,
                             std::shared_ptr<kit::SettingsStore> viewerStore) {
                // After the window's own observer: the window has sized
                // itself to the picture when this line goes out.
                const auto viewer = services.openViewer(
                    session, app::TollivaneServices::demoSource(std::move(viewerStore)));
                if (sendThree && viewer) {
                    auto* window = dynamic_cast<app::ViewerWindow*>(viewer->window());
                    const std::weak_ptr<kit::RemoteSession> weak = session;
                    auto sent = std::make_shared<bool>(false);
                    transferLine = session->transfer().subscribe(
                        [window, weak, sent](const std::optional<kit::TransferDisplay>& line) {
                            if (!line || weak.expired() || window == nullptr) {
                                return;
                            }
                            // The demo's own file has gone: the three follow.
                            if (!*sent && line->text.starts_with("Sent 1 file")) {
                                *sent = true;
                                // After the line's observers have heard of it.
                                QTimer::singleShot(0, [weak] {
                                    if (const auto later = weak.lock()) {
                                        later->sendFiles(threeFiles());
                                    }
                                });
                            } else if (*sent && line->text.find(" of 3)") != std::string::npos) {
                                const app::ReadOut& shown =
                                    window->content().toolbar().transferLabel();
                                printLine("line " + shown.shownText().toStdString());
                            }
                        });
                }
                if (reportTransfer && viewer) {
                    auto* window = dynamic_cast<app::ViewerWindow*>(viewer->window());
                    transferReport = session->transfer().subscribe(
                        [window](const std::optional<kit::TransferDisplay>& line) {
                            if (!line || window == nullptr) {
                                return;
                            }
                            const app::ViewerToolbar& toolbar = window->content().toolbar();
                            const auto items = std::ranges::count_if(
                                toolbar.fixedItems(), [&toolbar](const QWidget* item) {
                                    return item->isVisibleTo(&toolbar);
                                });
                            printLine("transfer\t" + std::to_string(items) + "\t" + line->text +
                                      "\t" + toolbar.transferLabel().shownText().toStdString());
                        });
                }
                if (reportShortcuts && viewer) {
                    const auto report = [](bool on) {
                        printLine(on ? "send shortcuts on" : "send shortcuts off");
                    };
                    report(viewer->state()->sendShortcuts().get());
                    shortcuts = viewer->state()->sendShortcuts().subscribe(report);
                }
                sized = session->pictureHeight().subscribe([session](int height) {
                    if (height > 0 && session->pictureWidth().get() > 0) {
                        printLine("picture");
                    }
                });
                if (displays) {
                    ticks = session->statsText().subscribe(
                        [](const std::string&) { printLine("statistics"); });
                }
                printLine("open");
            },
            [](std::string_view line) { printLine(std::string(line)); });
        if (demo) {
            code = QApplication::exec();
        } else {
            code = 1;
        }
    }
    executor->stop();
    return code;
}
