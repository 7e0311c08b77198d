// A viewer's file chooser shows its list's Size, Type and Date whole.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/Viewer/Dialogs/FileChooser.hpp"

#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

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
    // 20.5 GiB that take no room on the disk.
    std::filesystem::resize_file(
        [&] {
            const auto big = folder / "disk image.img";
            std::ofstream{big};
            return big;
        }(),
        std::uintmax_t{20} * 1024 * 1024 * 1024 + std::uintmax_t{512} * 1024 * 1024);

    QWidget window;
    window.resize(900, 600);
    window.show();
    QFileDialog chooser(&window, QStringLiteral("Send files"),
                        QFile::decodeName(QByteArray::fromStdString(folder.path().string())));
    chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.resize(860, 520);
    FileChooser::fitColumns(chooser);
    auto* files = chooser.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    chooser.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QTreeView* list = FileChooser::detailList(chooser);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; },
                                test::kWaitBudgetMs));
    QApplication::processEvents();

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

}  // namespace
}  // namespace app
