// The viewer window's lock question and file choosers on Qt's offscreen
// platform, over a real session whose host end the test plays: modal to
// their window only, what each answer sends, and that a chooser cancelled
// by the window sends nothing.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Viewer/Dialogs/FileChooser.hpp"
#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/app/widgets/ScaledChild.hpp"
#include "tests/app/widgets/Viewer/ViewerWindowRig.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

using test::ViewerRig;
using Kind = SendChoice::Kind;

class ViewerDialogsTest : public ::testing::Test
{
protected:
    ViewerDialogsTest()
    {
        controller = ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
        list.add(controller);
        window = std::make_unique<QWidget>();
        picture = new QLineEdit(window.get());
        // A place Tab does not reach, as the toolbar's controls while keys
        // go to the remote computer: the focus goes to the picture after a
        // dialog.
        auto* other = new QLineEdit(window.get());
        other->setFocusPolicy(Qt::ClickFocus);
        other->move(0, 40);
        window->resize(800, 500);
        window->show();
        other->setFocus();
        dialogs = new ViewerDialogs(*window, controller, picture);
    }

    // The next message the host receives is the marker: nothing came before.
    void expectNothingSent()
    {
        v.rig.session->refresh();
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::RequestKeyframe{}));
    }

    ViewerRig v;
    ViewerWindowController::List list;
    std::shared_ptr<ViewerWindowController> controller;
    std::unique_ptr<QWidget> window;
    QLineEdit* picture = nullptr;
    ViewerDialogs* dialogs = nullptr;
};

TEST_F(ViewerDialogsTest, TheLockQuestionDefaultsToCancelAndLockLocks)
{
    dialogs->confirmLock();
    QMessageBox* box = dialogs->lockQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), window.get());
    EXPECT_EQ(box->text(), "Lock Studio?");
    EXPECT_EQ(box->informativeText(),
              "You won't be able to unlock it from here: someone at that computer has to sign "
              "in again.");
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    EXPECT_TRUE(dialogs->dialogUp());

    // Return answers the default: Cancel.
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(dialogs->lockQuestion() && dialogs->lockQuestion()->isVisible());
    expectNothingSent();

    dialogs->confirmLock();
    box = dialogs->lockQuestion();
    ASSERT_NE(box, nullptr);
    QPushButton* lock = nullptr;
    for (auto* button : box->findChildren<QPushButton*>()) {
        if (button->text() == "Lock") {
            lock = button;
        }
    }
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(box->buttonRole(lock), QMessageBox::DestructiveRole);
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::LockScreen{}));
}

TEST_F(ViewerDialogsTest, ChosenFilesAreSentAndTheKeyboardGoesBackToThePicture)
{
    std::ofstream(v.folder.path() / "notes.txt") << "twelve bytes";
    dialogs->chooseAndSend(Kind::files);
    QFileDialog* chooser = dialogs->chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->windowTitle(), "Send files to Studio");
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(chooser->testOption(QFileDialog::ReadOnly));

    // A second chooser does not open over the first, nor a folder chooser.
    dialogs->chooseAndSend(Kind::files);
    dialogs->chooseAndSend(Kind::folder);
    EXPECT_EQ(dialogs->chooser(), chooser);
    EXPECT_EQ(window->findChildren<QFileDialog*>().size(), 1);

    chooser->setDirectory(QString::fromStdString(v.folder.path().string()));
    chooser->selectFile("notes.txt");
    QMetaObject::invokeMethod(chooser, "accept");
    const auto message = v.rig.fromViewer();
    ASSERT_EQ(message.type, kit::codeOf(kit::MessageType::fileStart));
    EXPECT_EQ(message.decode<kit::FileStart>().relativePath, "notes.txt");
    QApplication::processEvents();
    EXPECT_EQ(window->focusWidget(), picture);
}

// (The chooser grew to a fixed 860 x 520 whatever its screen: at scale 2 on
// a 1024 x 768 screen it opened 1720 x 1040 pixels, Open and Cancel off the
// screen.)
TEST_F(ViewerDialogsTest, AChooserOpensWithinItsScreen)
{
    dialogs->chooseAndSend(Kind::files);
    QFileDialog* chooser = dialogs->chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    const QRect area = chooser->screen()->availableGeometry();
    ASSERT_LT(area.width(), 860) << "the test screen has room for the chooser's own size";
    EXPECT_LE(chooser->frameGeometry().width(), area.width());
    EXPECT_LE(chooser->frameGeometry().height(), area.height());
    // Its layout still has its room: Open and Cancel show.
    EXPECT_GE(chooser->width(), chooser->minimumSizeHint().width());
    EXPECT_GE(chooser->height(), chooser->minimumSizeHint().height());
    chooser->reject();
}

// On a 1024 x 768 screen at scale 2 (512 x 384 points) the chooser's list
// shows the files' names: the name column has its room before Size, Type
// and Date, which give up theirs first. (It was squeezed to its sort arrow:
// only icons, sizes, types and dates showed.)
TEST(ViewerDialogsSmallScreen, AChoosersListShowsTheNamesFirst)
{
    test::runOnSmallScreen("ViewerDialogsTest.DISABLED_AChoosersListShowsTheNamesFirst");
}

TEST_F(ViewerDialogsTest, DISABLED_AChoosersListShowsTheNamesFirst)
{
    if (!test::beginChild()) {
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(512, 384));
    const auto files = v.folder.path() / "to send";
    std::filesystem::create_directories(files);
    for (const char* name : {"holiday photos.jpeg", "notes.txt", "quarterly report.pdf"}) {
        std::ofstream(files / name) << "some bytes";
    }
    dialogs->chooseAndSend(Kind::files);
    QFileDialog* chooser = dialogs->chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    chooser->setDirectory(QString::fromStdString(files.string()));
    QTreeView* shown = FileChooser::detailList(*chooser);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->model()->rowCount(shown->rootIndex()) == 3; },
                                test::kWaitBudgetMs));
    QApplication::processEvents();

    const QHeaderView& header = *shown->header();
    const int names = static_cast<const QAbstractItemView*>(shown)->sizeHintForColumn(0);
    const int room = shown->viewport()->width();
    EXPECT_GE(header.sectionSize(0), std::min(names, room))
        << "names " << names << " wide in a list " << room << " wide";
    EXPECT_LE(header.length(), room) << "the columns run past the list";
    chooser->reject();
}

// The chooser's columns stay the person's to resize: a column dragged wider
// keeps its width as entries come in and as the chooser grows, until the
// folder changes, which gives the name column its room first again.
// (Every column was fixed, and could not be widened by dragging.)
TEST_F(ViewerDialogsTest, AChoosersColumnsStayResizableByThePerson)
{
    const auto folder = [&](const char* name, const char* file) {
        const auto path = v.folder.path() / name;
        std::filesystem::create_directories(path);
        std::ofstream(path / file) << "some bytes";
        return QString::fromStdString(path.string());
    };
    const QString first = folder("first", "a rather long name for a file to send.txt");
    const QString second = folder("second", "short.txt");
    dialogs->chooseAndSend(Kind::files);
    QFileDialog* chooser = dialogs->chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    QTreeView* shown = FileChooser::detailList(*chooser);
    ASSERT_NE(shown, nullptr);
    QHeaderView& header = *shown->header();
    const auto entries = [&](int count) {
        return QTest::qWaitFor(
            [&] {
                QApplication::processEvents();
                return shown->model()->rowCount(shown->rootIndex()) == count;
            },
            test::kWaitBudgetMs);
    };
    chooser->setDirectory(first);
    ASSERT_TRUE(entries(1));
    QApplication::processEvents();
    for (int column = 0; column < header.count(); ++column) {
        EXPECT_EQ(header.sectionResizeMode(column), QHeaderView::Interactive) << column;
    }
    const int fitted = header.sectionSize(1);

    // The person drags the Size column's edge: a button held on the header
    // while the column changes.
    const QPoint edge(header.sectionViewportPosition(1) + header.sectionSize(1) - 1,
                      header.height() / 2);
    QTest::mousePress(header.viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    header.resizeSection(1, fitted + 60);
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    std::ofstream(v.folder.path() / "first" / "another.txt") << "more bytes";
    ASSERT_TRUE(entries(2));
    chooser->resize(chooser->width() + 80, chooser->height());
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(header.sectionSize(1), fitted + 60) << "the person's width kept";

    // Another folder: the columns are fitted again, the name first.
    chooser->setDirectory(second);
    ASSERT_TRUE(entries(1));
    QApplication::processEvents();
    const int names = static_cast<const QAbstractItemView*>(shown)->sizeHintForColumn(0);
    EXPECT_GE(header.sectionSize(0), std::min(names, shown->viewport()->width()));
    EXPECT_LE(header.length(), shown->viewport()->width()) << "the columns run past the list";
    EXPECT_NE(header.sectionSize(1), fitted + 60) << "the new folder's columns not fitted";
    chooser->reject();
}

// Every chooser shows the pictures the one before it showed, the same
// icons: its buttons', its list's, its side bar's, its path picker's and its
// list header's. Qt keeps each picture it draws at a size in its pixmap cache
// under that picture's identity, so a chooser with pictures of its own left
// them there for good. (Each chooser opened and closed kept about 20 kB more
// heap, a file sent through it 31 to 33 kB, and it did not level off.)
TEST_F(ViewerDialogsTest, EveryChooserShowsTheSamePicturesAsTheOneBeforeIt)
{
    const auto chosen = v.folder.path() / "chosen";
    std::filesystem::create_directories(chosen / "photos");
    std::ofstream(chosen / "notes.txt") << "twelve bytes";
    const QString folder = QString::fromStdString(chosen.string());
    // Each picture the chooser shows, by where it shows, as its icon's
    // identity.
    const auto pictures = [&] {
        std::map<std::string, qint64> shown;
        dialogs->chooseAndSend(Kind::files);
        QFileDialog* chooser = dialogs->chooser();
        EXPECT_NE(chooser, nullptr);
        if (chooser == nullptr) {
            return shown;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chooser));
        chooser->setDirectory(folder);
        QTreeView* detail = FileChooser::detailList(*chooser);
        EXPECT_NE(detail, nullptr);
        if (detail == nullptr) {
            return shown;
        }
        const QAbstractItemModel& files = *detail->model();
        EXPECT_TRUE(QTest::qWaitFor([&] { return files.rowCount(detail->rootIndex()) == 2; },
                                    test::kWaitBudgetMs));
        (void)chooser->grab();
        for (const QAbstractButton* button : chooser->findChildren<QAbstractButton*>()) {
            if (!button->icon().isNull()) {
                shown["button " + button->objectName().toStdString() + " " +
                      button->text().toStdString()] = button->icon().cacheKey();
            }
        }
        for (int row = 0; row < files.rowCount(detail->rootIndex()); ++row) {
            const QModelIndex entry = files.index(row, 0, detail->rootIndex());
            shown["entry " + entry.data().toString().toStdString()] =
                entry.data(Qt::DecorationRole).value<QIcon>().cacheKey();
        }
        // As the header takes its picture.
        const QVariant header = files.headerData(0, Qt::Horizontal, Qt::DecorationRole);
        QIcon headerIcon = header.value<QIcon>();
        if (headerIcon.isNull()) {
            headerIcon = QIcon(header.value<QPixmap>());
        }
        shown["header"] = headerIcon.cacheKey();
        if (const auto* places = chooser->findChild<QListView*>(QStringLiteral("sidebar"))) {
            for (int row = 0; row < places->model()->rowCount(); ++row) {
                const QModelIndex place = places->model()->index(row, 0);
                shown["place " + place.data().toString().toStdString()] =
                    place.data(Qt::DecorationRole).value<QIcon>().cacheKey();
            }
        }
        if (const auto* path = chooser->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
            for (int item = 0; item < path->count(); ++item) {
                shown["path " + path->itemText(item).toStdString()] =
                    path->itemIcon(item).cacheKey();
            }
        }
        chooser->reject();
        QApplication::processEvents();
        return shown;
    };

    const auto first = pictures();
    const auto second = pictures();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(first.contains("entry notes.txt") && first.contains("entry photos") &&
                first.contains("button backButton "));
    for (const auto& [place, icon] : first) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(second.contains(place));
        EXPECT_EQ(second.at(place), icon) << "a picture of its own";
    }
}

TEST_F(ViewerDialogsTest, AFolderChooserTakesOneFolderAndSendsNothingWhenTheWindowEndsIt)
{
    dialogs->chooseAndSend(Kind::folder);
    QFileDialog* chooser = dialogs->chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), "Send a folder to Studio");
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));

    chooser->setDirectory(QString::fromStdString(v.folder.path().string()));
    dialogs->endAll();
    QApplication::processEvents();
    EXPECT_FALSE(dialogs->chooser() && dialogs->chooser()->isVisible());
    EXPECT_FALSE(dialogs->dialogUp());
    expectNothingSent();

    // A chooser still open when its window goes answers nothing.
    dialogs->chooseAndSend(Kind::files);
    ASSERT_NE(dialogs->chooser(), nullptr);
    window.reset();
    QApplication::processEvents();
    expectNothingSent();
}

// A chooser opens in the folder that kind of choice was last made in, the
// home folder at first, at a size that shows its list's columns whole.
TEST_F(ViewerDialogsTest, AChooserOpensWhereItsKindWasLastUsedWithItsColumnsWhole)
{
    std::filesystem::create_directories(v.folder.path() / "photos");
    std::ofstream(v.folder.path() / "photos" / "notes.txt") << "twelve bytes";
    const auto opened = [&](Kind kind) {
        dialogs->chooseAndSend(kind);
        QFileDialog* chooser = dialogs->chooser();
        EXPECT_NE(chooser, nullptr);
        QApplication::processEvents();
        return chooser;
    };

    QFileDialog* chooser = opened(Kind::files);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->directory().absolutePath(), QDir::homePath());
    auto* files = chooser->findChild<QTreeView*>();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->isVisible()) << "the detailed list";
    EXPECT_LE(files->header()->length(), files->viewport()->width()) << "every column whole";

    chooser->setDirectory(QString::fromStdString((v.folder.path() / "photos").string()));
    // As typed: the chooser, which has the keyboard, takes no selectFile().
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("notes.txt"));
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_EQ(v.rig.fromViewer().type, kit::codeOf(kit::MessageType::fileStart));
    QApplication::processEvents();

    chooser = opened(Kind::files);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->directory().absolutePath(),
              QString::fromStdString((v.folder.path() / "photos").string()));
    chooser->reject();
    QApplication::processEvents();
    chooser = opened(Kind::folder);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->directory().absolutePath(), QDir::homePath()) << "another kind";
    chooser->reject();
}

TEST_F(ViewerDialogsTest, NothingOpensForAWindowThatIsClosing)
{
    controller->tearDown();
    dialogs->confirmLock();
    dialogs->chooseAndSend(Kind::files);
    EXPECT_EQ(dialogs->lockQuestion(), nullptr);
    EXPECT_EQ(dialogs->chooser(), nullptr);
}

using ViewerDialogsInAWindowTest = test::ViewerWindowRig;

// The viewer window's menus open the dialogs on it, and a session that ends
// takes the chooser away before the disconnected message shows.
TEST_F(ViewerDialogsInAWindowTest, TheMenusOpenTheDialogsAndTheSessionsEndCancelsThem)
{
    ASSERT_NE(window, nullptr);
    window->actions().action(ViewerAction::lock).trigger();
    auto* question = window->findChild<QMessageBox*>();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    QTest::keyClick(question, Qt::Key_Escape);
    QApplication::processEvents();

    window->actions().action(ViewerAction::sendFolder).trigger();
    const QPointer<QFileDialog> chooser = window->findChild<QFileDialog*>();
    ASSERT_FALSE(chooser.isNull());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);

    v.rig.link.host->close();
    ASSERT_TRUE(v.rig.pumpUntilClosed());
    v.rig.executor->runPending();
    QApplication::processEvents();
    EXPECT_TRUE(chooser.isNull() || !chooser->isVisible());
    ASSERT_NE(window->disconnectedMessage(), nullptr);
    EXPECT_TRUE(window->disconnectedMessage()->isVisible());
}

}  // namespace
}  // namespace app
