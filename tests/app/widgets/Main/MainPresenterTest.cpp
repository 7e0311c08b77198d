/*
 * Tests how MainPresenter links the model's prompts and alerts to Qt dialogs and message boxes.
 * The fixture builds a model from ModelFixture, then a presenter over a plain window whose
 * callback records settings changes, then a MainView, and shows the window. Each test raises a
 * prompt through the model's connection, or clicks a view button, and drives the dialog the
 * presenter exposes. It then checks what the model or the reply received, and that the presenter's
 * dialog pointer is null again and dialogs().shown() is back to none.
 */
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <stop_token>

#include <gtest/gtest.h>

#include "app/Main/Dialogs.hpp"
#include "app/Main/MainPresenter.hpp"
#include "app/Main/MainView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app {
namespace {

using Given = std::optional<std::optional<kit::PasswordAnswer>>;

// The answer a sign-in has been given so far, without waiting for one.
Given answerSoFar(PromptCenter::PasswordReply& reply)
{
    // A stop source that is already stopped makes wait return at once. An empty outer optional
    // means no answer yet; an inner std::nullopt means the question was cancelled.
    std::stop_source stopped;
    stopped.request_stop();
    return reply.wait(stopped.get_token());
}

struct MainPresenterTest : ::testing::Test
{
    MainPresenterTest()
    {
        Appearance::apply(false);
        model = f.make();
        presenter = new MainPresenter(
            model, window, [this](SettingsChange change) { viewerChanges.push_back(change); });
        // The view is parented to the window, so it is destroyed along with the window.
        view = new MainView(model, *presenter, std::make_shared<kit::test::FakePasteboard>(),
                            nullptr, &window);
        // Both are set to 680 × 580, the view's opening size.
        window.resize(680, 580);
        view->resize(680, 580);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    test::ModelFixture f;
    // Declared before window, so the model outlives the window and the view it owns when members
    // are destroyed in reverse order.
    std::shared_ptr<MainModel> model;
    QWidget window;
    MainView* view = nullptr;
    MainPresenter* presenter = nullptr;
    std::vector<SettingsChange> viewerChanges;
};

TEST_F(MainPresenterTest, EachPasswordQuestionGetsItsOwnDialog)
{
    auto first = std::make_shared<PromptCenter::PasswordReply>();
    model->connection().prompts().askPassword({"Studio", false, false}, first);
    auto* dialog = qobject_cast<PasswordDialog*>(presenter->passwordDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A newer question replaces the dialog, and the first dialog going away
    // releases its own question.
    auto second = std::make_shared<PromptCenter::PasswordReply>();
    model->connection().prompts().askPassword({"Studio", false, true}, second);
    auto* again = qobject_cast<PasswordDialog*>(presenter->passwordDialog());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->question().wrongPassword);
    // Replacing the dialog answered the first question with std::nullopt, which counts as a
    // cancel, while the second question is still waiting.
    EXPECT_EQ(answerSoFar(*first), Given(std::in_place, std::nullopt));
    EXPECT_FALSE(answerSoFar(*second));

    // The dialog's own answer is the one the sign-in gets, though the dialog
    // goes away as the question clears.
    QTest::keyClicks(again->field(), "pw");
    again->defaultButton()->click();
    // Lets queued events run, so the dialog's teardown and the clearing of the prompt have
    // happened before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(answerSoFar(*second), Given(kit::PasswordAnswer{"pw", true}));
    EXPECT_EQ(presenter->passwordDialog(), nullptr);
    EXPECT_FALSE(model->connection().prompts().password().get());
}

TEST_F(MainPresenterTest, AddressDialogClosesBeforeConnecting)
{
    view->addressButton()->click();
    auto* dialog = qobject_cast<AddressDialog*>(presenter->addressDialog());
    ASSERT_NE(dialog, nullptr);
    // No second dialog while one is up.
    view->settingsButton()->click();
    EXPECT_EQ(presenter->settingsDialog(), nullptr);
    // Spaces alone trim to nothing, so no connection starts, yet the dialog still closes.
    QTest::keyClicks(dialog->field(), "  ");
    dialog->defaultButton()->click();
    EXPECT_EQ(presenter->dialogs().shown(), MainDialogs::Shown::none);
    EXPECT_EQ(presenter->addressDialog(), nullptr);
    EXPECT_FALSE(model->connection().connectingTo().get());
}

// A dialog the menu command opened from another window (a viewer) gives
// that window the keyboard back when it is cancelled, Escape included, as a
// Wayland compositor does by itself; an address to connect to, or the main
// window's own buttons, leave it with the main window. (On X11 the keys
// stayed with the main window.)
TEST_F(MainPresenterTest, ADialogOpenedFromAViewerGivesItTheKeyboardBackWhenCancelled)
{
    QWidget viewer;
    viewer.resize(300, 200);
    viewer.show();
    const auto activate = [](QWidget& shown) {
        shown.activateWindow();
        return QTest::qWaitForWindowActive(&shown);
    };
    struct Case
    {
        const char* what;
        bool fromViewer;
        bool settings;
        bool escape;
        bool viewerBack;
    };
    // The last case is the control: opened from the main window, the viewer must not get the
    // keyboard back.
    const Case cases[] = {
        {"address from the viewer, Escape", true, false, true, true},
        {"address from the viewer, Cancel", true, false, false, true},
        {"settings from the viewer, Escape", true, true, true, true},
        {"address from the main window, Escape", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The origin window is activated first, so the later cancel has a window to hand focus
        // back to.
        ASSERT_TRUE(activate(c.fromViewer ? viewer : window));
        // As the menu command does: the main window comes forward first.
        ASSERT_TRUE(activate(window));
        QWidget* from = c.fromViewer ? &viewer : nullptr;
        if (c.settings) {
            presenter->beginSettings(from);
        } else {
            presenter->beginAddress(from);
        }
        auto* dialog = qobject_cast<ModalDialog*>(c.settings ? presenter->settingsDialog()
                                                             : presenter->addressDialog());
        ASSERT_NE(dialog, nullptr);
        if (c.escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            dialog->cancelButton()->click();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(presenter->dialogs().shown(), MainDialogs::Shown::none);
        if (c.viewerBack) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&viewer)) << "the viewer has no keyboard";
        } else {
            // One turn of the event loop gives a wrongful activation of the viewer the chance to
            // show before it is checked.
            QTest::qWait(0);
            EXPECT_FALSE(viewer.isActiveWindow());
        }
    }
}

TEST_F(MainPresenterTest, SettingsSaveReachesTheModelThenTheViewers)
{
    view->settingsButton()->click();
    QDialog* dialog = presenter->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    // Saving untouched settings reaches the viewers as exactly one change, and that change is
    // empty.
    qobject_cast<ModalDialog*>(dialog)->defaultButton()->click();
    EXPECT_EQ(presenter->dialogs().shown(), MainDialogs::Shown::none);
    EXPECT_EQ(presenter->settingsDialog(), nullptr);
    ASSERT_EQ(viewerChanges.size(), 1U);
    EXPECT_TRUE(viewerChanges[0].empty());
    // Cancel tells nobody.
    view->settingsButton()->click();
    qobject_cast<ModalDialog*>(presenter->settingsDialog())->cancelButton()->click();
    // Cancelling adds no change, so the count stays at one.
    EXPECT_EQ(viewerChanges.size(), 1U);
}

TEST_F(MainPresenterTest, RenameDialogRenamesItsRow)
{
    model->start();
    // Publishing one peer named "Studio" makes rows().front() exist for renaming.
    f.discovery->publish({test::peer('a', "Studio")});
    presenter->startRenaming(model->directory().rows().front());
    auto* dialog = qobject_cast<RenameDialog*>(presenter->renameDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "Studio");
    dialog->field()->selectAll();
    QTest::keyClicks(dialog->field(), "Loft");
    dialog->defaultButton()->click();
    EXPECT_EQ(presenter->renameDialog(), nullptr);
    EXPECT_EQ(model->directory().rows().front().name, "Loft");
    // Escape closes the next one, naming nothing.
    presenter->startRenaming(model->directory().rows().front());
    ASSERT_NE(presenter->renameDialog(), nullptr);
    QTest::keyClick(presenter->renameDialog(), Qt::Key_Escape);
    EXPECT_EQ(presenter->renameDialog(), nullptr);
    EXPECT_EQ(presenter->dialogs().shown(), MainDialogs::Shown::none);
    EXPECT_EQ(model->directory().rows().front().name, "Loft");
}

TEST_F(MainPresenterTest, IdentityAlertAnswersWithItsButtons)
{
    for (const bool trust : {true, false}) {
        auto reply = std::make_shared<PromptReply<bool>>();
        // A title holding markup checks that the box shows plain text.
        model->connection().prompts().confirmIdentity({"<img src=x>", "", "AB:CD"}, reply);
        QMessageBox* box = presenter->identityAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Tollivane — new computer");
        EXPECT_EQ(box->defaultButton()->text(), "Yes");
        if (trust) {
            box->defaultButton()->click();
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
        // wait with a default stop token blocks until answered. Yes gives true and Escape gives
        // false.
        EXPECT_EQ(reply->wait({}), trust);
        EXPECT_EQ(presenter->identityAlert(), nullptr);
    }
}

TEST_F(MainPresenterTest, MessageAlertRunsItsActionAfterClearing)
{
    bool ran = false;
    model->connection().alert().replace(MessageAlert::make(
        "Tollivane", "Gone", MessageAlert::Action{"Retry", [&] {
                                                      ran = true;
                                                      // By the time the action runs, the alert has already
                                                      // been cleared from the model.
                                                      EXPECT_FALSE(
                                                          model->connection().alert().get());
                                                  }}));
    QMessageBox* box = presenter->messageAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Gone");
    box->defaultButton()->click();
    EXPECT_TRUE(ran);
    EXPECT_EQ(presenter->messageAlert(), nullptr);
}

}  // namespace
}  // namespace app
