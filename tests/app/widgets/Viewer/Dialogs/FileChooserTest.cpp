// A viewer's file chooser shows its list's Size, Type and Date whole where
// it has room, and its names cut so that each can be told from the others.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImage>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Viewer/Dialogs/FileChooser.hpp"
#include "app/core/Viewer/Window/ChooserNames.hpp"

#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

QString qtPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// A file of 20.5 GiB that takes no room on the disk.
void makeLargeFile(const std::filesystem::path& path)
{
    std::ofstream{path};
    std::filesystem::resize_file(
        path, std::uintmax_t{20} * 1024 * 1024 * 1024 + std::uintmax_t{512} * 1024 * 1024);
}

// Opens `chooser` as a viewer opens it, `size` large; its detail list once
// it shows the folder's `entries`, or null.
QTreeView* showChooser(QFileDialog& chooser, QSize size, int entries)
{
    chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.resize(size);
    FileChooser::fitColumns(chooser);
    chooser.open();
    QTreeView* list = FileChooser::detailList(chooser);
    if (!QTest::qWaitForWindowExposed(&chooser) || list == nullptr ||
        !QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == entries; },
                         test::kWaitBudgetMs)) {
        return nullptr;
    }
    QApplication::processEvents();
    return list;
}

// Qt's fixed widths cut a 20 GiB file's size to "20....GiB", a type to
// "pla...ent" and the date to "14 Dec ...8:36:23", with room left over
// beside them.
TEST(FileChooser, TheColumnsFitWhatTheyHold)
{
    kit::test::TempDir folder;
    {
        std::ofstream(folder / "plain text document.txt") << "text";
        std::ofstream(folder / "a picture.jpeg") << "picture";
    }
    makeLargeFile(folder / "disk image.img");

    QWidget window;
    window.resize(900, 600);
    window.show();
    QFileDialog chooser(&window, QStringLiteral("Send files"), qtPath(folder.path()));
    QTreeView* list = showChooser(chooser, {860, 520}, 3);
    ASSERT_NE(list, nullptr);

    QHeaderView* header = list->header();
    for (int column = 1; column < header->count(); ++column) {
        SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        // The widest entry's width (QTreeView keeps its own protected).
        EXPECT_GE(header->sectionSize(column),
                  static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column));
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
    }
    // The name takes what is left, and nothing is left over.
    EXPECT_GT(header->sectionSize(0), 150);
    EXPECT_EQ(header->length(), list->viewport()->width());
}

// A home folder as a person's is, in the chooser at the size it has on a
// 1366 x 768 screen at scale 1.5 and on a 1024 x 768 one at scale 2: Size
// and Date keep the width of their text, and Type where there is room,
// while the names take the rest, each cut so that it can be told from the
// others that share its start and its end. (Size, Type and Date showed
// only "…" at both sizes, the names holding all the room, and at scale 2
// the three long names read alike: "Site survey of the …asured
// drawings.pdf".)
TEST(FileChooser, ASmallScreenShowsTheSizeAndTellsLongNamesApart)
{
    kit::test::TempDir folder;
    const std::string names[] = {
        "Site survey of the riverside parcel, north field, with boundary notes and measured "
        "drawings.pdf",
        "Site survey of the riverside parcel, south meadow, with boundary notes and measured "
        "drawings.pdf",
        "Site survey of the riverside parcel, east bank, with boundary notes and measured "
        "drawings.pdf",
    };
    for (const std::string& name : names) {
        std::ofstream(folder / name) << "text";
    }
    std::ofstream(folder / "notes.txt") << "text";
    std::filesystem::create_directory(folder / "Documents");
    makeLargeFile(folder / "disk image.img");

    const struct
    {
        const char* screen;
        QSize chooser;
        // The columns after the name that keep the width of their text.
        std::vector<int> whole;
    } cases[] = {
        {"1366 x 768 at scale 1.5", {860, 493}, {1, 2, 3}},
        {"1024 x 768 at scale 2", {512, 370}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        QWidget window;
        window.resize(c.chooser + QSize(40, 40));
        window.show();
        QFileDialog chooser(&window, QStringLiteral("Send files"), qtPath(folder.path()));
        QTreeView* list = showChooser(chooser, c.chooser, 6);
        ASSERT_NE(list, nullptr);

        QHeaderView* header = list->header();
        const auto* view = static_cast<const QAbstractItemView*>(list);
        for (const int column : c.whole) {
            SCOPED_TRACE(
                header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
        }
        EXPECT_EQ(header->length(), list->viewport()->width());
        // The names hold the rest, at least half the list.
        EXPECT_GE(2 * header->sectionSize(0), list->viewport()->width());

        // The three names as the list draws them, each unlike the others.
        const auto* files = qobject_cast<const QFileSystemModel*>(list->model());
        ASSERT_NE(files, nullptr);
        const QImage shown = list->viewport()->grab().toImage();
        std::vector<QImage> drawn;
        for (const std::string& name : names) {
            const QModelIndex row = files->index(qtPath(folder / name));
            ASSERT_TRUE(row.isValid());
            drawn.push_back(shown.copy(list->visualRect(row)));
        }
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            for (std::size_t j = i + 1; j < drawn.size(); ++j) {
                EXPECT_TRUE(drawn[i] != drawn[j]) << names[i] << " reads as " << names[j];
            }
        }
    }
}

// The list's model as the chooser's list reads it, counting the reads of the
// name of its last entry: only finding what tells every name of the folder
// from the others reads it while the list shows the folder's start.
class NameReads final : public QIdentityProxyModel
{
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == 0 &&
            index.row() == rowCount(index.parent()) - 1) {
            ++lastNameReads;
        }
        return QIdentityProxyModel::data(index, role);
    }

    mutable int lastNameReads = 0;
};

// What tells the names apart is found again when names come or go, not when
// the sizes, dates or pictures of the entries change, which the file-system
// model tells of many times while it gathers a folder. (It was found again
// for each: 26 ms a time with 10,000 names, 177 ms with 50,000.)
TEST(FileChooser, NamesAreToldApartAgainOnlyWhenNamesComeOrGo)
{
    constexpr int kEntries = 1500;
    kit::test::TempDir folder;
    const auto name = [](int number) {
        return "Site survey of the riverside parcel, plot " + std::to_string(number) +
               ", with boundary notes and measured drawings.pdf";
    };
    for (int number = 0; number < kEntries; ++number) {
        std::ofstream{folder / name(number)};
    }
    QWidget window;
    window.resize(560, 420);
    window.show();
    QFileDialog chooser(&window, QStringLiteral("Send files"), qtPath(folder.path()));
    auto* reads = new NameReads;
    chooser.setProxyModel(reads);
    QTreeView* list = showChooser(chooser, {512, 370}, kEntries);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model(), reads);
    // Drawn only when the test asks for a picture of the list from now on.
    chooser.hide();
    // How often the list's next drawing reads the last entry's name.
    const auto drawn = [&] {
        QApplication::processEvents();
        const int before = reads->lastNameReads;
        (void)list->viewport()->grab();
        return reads->lastNameReads - before;
    };
    (void)drawn();
    const auto entries = [&](int count) {
        return QTest::qWaitFor([&] { return reads->rowCount(list->rootIndex()) == count; },
                               test::kWaitBudgetMs);
    };
    const auto all = [&](int column) {
        return reads->index(reads->rowCount(list->rootIndex()) - 1, column, list->rootIndex());
    };
    const QModelIndex first = reads->index(0, 0, list->rootIndex());

    const struct
    {
        const char* change;
        std::function<void()> make;
        bool foundAgain;
        int times = 1;
    } cases[] = {
        // As the model tells of what it gathered of each entry.
        {"every entry's details", [&] { emit reads->dataChanged(first, all(3)); }, false, 3},
        {"every entry's picture",
         [&] { emit reads->dataChanged(first, all(0), {Qt::DecorationRole}); }, false, 3},
        {"the sizes", [&] { emit reads->dataChanged(first.siblingAtColumn(1), all(1)); }, false, 3},
        {"a name that comes",
         [&] {
             std::ofstream{folder / name(kEntries)};
             ASSERT_TRUE(entries(kEntries + 1));
         },
         true},
        {"a name that goes",
         [&] {
             std::filesystem::remove(folder / name(kEntries));
             ASSERT_TRUE(entries(kEntries));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        for (int time = 0; time < c.times; ++time) {
            c.make();
            EXPECT_EQ(drawn() > 0, c.foundAgain) << "found again";
        }
    }
}

// A name cut for its room reads unlike the names like it, with its start
// and its end while there is room: cut in its middle, as Qt cuts names,
// when that tells it apart, else around the words where it differs.
TEST(FileChooser, ACutNameReadsUnlikeTheNamesLikeIt)
{
    const std::vector<std::u16string> names = {
        u"Site survey of the riverside parcel, north field, with measured drawings.pdf",
        u"Site survey of the riverside parcel, south meadow, with measured drawings.pdf",
        u"Planning application for the riverside parcel.pdf",
    };
    const std::vector<chooserNames::Part> parts = chooserNames::distinctParts(names);
    const QFontMetrics metrics(QApplication::font());
    const auto cut = [&](std::size_t i, int room) {
        return FileChooser::cutName(QString::fromStdU16String(names[i]), parts[i], metrics, room);
    };
    const QString north = QString::fromStdU16String(names[0]);
    const int whole = metrics.horizontalAdvance(north);
    const int differ = metrics.horizontalAdvance(QStringLiteral("north field"));
    const int ellipsis = metrics.horizontalAdvance(QStringLiteral("\u2026"));
    EXPECT_EQ(cut(0, whole), north);
    for (const int room : {whole - 1, whole / 2, differ + 2 * ellipsis + 20}) {
        SCOPED_TRACE(room);
        const QString shown = cut(0, room);
        EXPECT_NE(shown, cut(1, room));
        EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QLatin1Char('S'))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QLatin1Char('f'))) << shown.toStdString();
    }
    // Where Qt's cut reads alike, the words where they differ show whole.
    ASSERT_EQ(metrics.elidedText(north, Qt::ElideMiddle, whole / 2),
              metrics.elidedText(QString::fromStdU16String(names[1]), Qt::ElideMiddle, whole / 2));
    EXPECT_TRUE(cut(0, whole / 2).contains(QStringLiteral("north field")));
    // No room for more than those words: they show from their start.
    const QString narrow = cut(0, differ);
    EXPECT_LE(metrics.horizontalAdvance(narrow), differ);
    EXPECT_TRUE(narrow.startsWith(QStringLiteral("\u2026nor"))) << narrow.toStdString();
    // A name unlike the others from its start keeps Qt's cut.
    const QString planning = QString::fromStdU16String(names[2]);
    const int room = metrics.horizontalAdvance(planning) / 2;
    EXPECT_EQ(cut(2, room), metrics.elidedText(planning, Qt::ElideMiddle, room));
}

}  // namespace
}  // namespace app
