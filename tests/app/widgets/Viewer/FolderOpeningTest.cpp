// A folder the desktop would not open is told to the person.

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/Theme/AlertBox.hpp"
#include "app/Viewer/FolderOpening.hpp"
#include "app/core/Viewer/Window/FolderFailure.hpp"

namespace app {
namespace {

// With no file manager for folders, "Open Downloads folder" did nothing at
// all; only standard error said "Unable to detect a launcher".
TEST(FolderOpening, AFolderThatCannotBeOpenedLeadsToAMessage)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    const std::filesystem::path folder = "/home/someone/Downloads/<b>Studio</b>";
    std::vector<QUrl> asked;
    const auto refuse = [&](const QUrl& address) {
        asked.push_back(address);
        return false;
    };
    AlertBox* box = FolderOpening::open(folder, window, refuse);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(asked, std::vector<QUrl>{QUrl::fromLocalFile(
                         QStringLiteral("/home/someone/Downloads/<b>Studio</b>"))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    const auto failure = FolderFailure::about(folder);
    EXPECT_EQ(box->text().toStdString(), failure.title);
    EXPECT_EQ(box->informativeText(), AlertBox::spaced(failure.detail));
    EXPECT_NE(failure.detail.find(folder.string()), std::string::npos);
    bool pathShown = false;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(QStringLiteral("<b>Studio</b>"))) {
            pathShown = label->textFormat() == Qt::PlainText;
        }
    }
    EXPECT_TRUE(pathShown) << "the folder's name as the characters it is";
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(window.findChildren<AlertBox*>().isEmpty() ||
                !window.findChildren<AlertBox*>().front()->isVisible());

    // Opened: nothing to say.
    const auto open = [](const QUrl&) { return true; };
    EXPECT_EQ(FolderOpening::open(folder, window, open), nullptr);
    for (const AlertBox* shown : window.findChildren<AlertBox*>()) {
        EXPECT_FALSE(shown->isVisible());
    }
}

}  // namespace
}  // namespace app
