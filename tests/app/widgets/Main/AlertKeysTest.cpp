// The questions and messages answered from the keyboard alone, as a person
// on a Linux desktop does: the default button has the focus when a box
// opens, so Return answers it; Tab moves the focus, and Return then answers
// the button that has it; Escape answers the cancel button. The focused
// button shows its focus mark, in either look. The identity questions and
// the message are the main window's own, the lock question the viewer's.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Main/MainPresenter.hpp"
#include "app/Main/MainView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app {
namespace {

using test::near;

// A box of one kind: how it opens and what it answered.
struct Kind
{
    std::string name;
    std::function<QMessageBox*()> open;
    // What the last box answered ("" while it has not).
    std::function<std::string()> answer;
    std::string defaultAnswer;
    std::string otherAnswer;  // the button Tab moves to
    std::string cancelAnswer;
};

class AlertKeysTest : public ::testing::Test
{
protected:
    AlertKeysTest()
    {
        model = f.make();
        presenter = new MainPresenter(model, mainWindow, [](SettingsChange) {});
        new MainView(model, *presenter, std::make_shared<kit::test::FakePasteboard>(), nullptr,
                     &mainWindow);
        mainWindow.resize(680, 580);
        mainWindow.show();

        controller = ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
        list.add(controller);
        viewerWindow.resize(800, 500);
        auto* picture = new QLineEdit(&viewerWindow);
        viewerWindow.show();
        dialogs = new ViewerDialogs(viewerWindow, controller, picture);
    }
    ~AlertKeysTest() override { Appearance::apply(std::nullopt); }

    std::vector<Kind> kinds()
    {
        return {
            {"new computer",
             [this] {
                 return identity({"Studio", "", "AB:CD"});
             },
             [this] { return trusted(); }, "trust", "refuse", "refuse"},
            {"identity changed",
             [this] {
                 return identity({"Studio", "11:22", "AB:CD"});
             },
             [this] { return trusted(); }, "refuse", "trust", "refuse"},
            {"lock",
             [this] {
                 dialogs->confirmLock();
                 return dialogs->lockQuestion();
             },
             [this] { return locked(); }, "cancel", "lock", "cancel"},
            {"a message",
             [this] {
                 ran = false;
                 model->connection().alert().replace(MessageAlert::make(
                     "Tollivane", "Gone", MessageAlert::Action{"Retry", [this] { ran = true; }}));
                 return presenter->messageAlert();
             },
             [this] {
                 if (presenter->messageAlert() != nullptr) {
                     return std::string();
                 }
                 return std::string(ran ? "retry" : "cancel");
             },
             "retry", "cancel", "cancel"},
        };
    }

    QMessageBox* identity(const kit::IdentityQuestion& question)
    {
        reply = std::make_shared<PromptReply<bool>>();
        model->connection().prompts().confirmIdentity(question, reply);
        return presenter->identityAlert();
    }
    std::string trusted()
    {
        std::stop_source stopped;
        stopped.request_stop();
        const auto given = reply->wait(stopped.get_token());
        if (!given) {
            return {};
        }
        return *given ? "trust" : "refuse";
    }
    std::string locked()
    {
        if (dialogs->lockQuestion() != nullptr && dialogs->lockQuestion()->isVisible()) {
            return {};
        }
        // The marker comes first unless the lock was sent.
        v.rig.session->refresh();
        const kit::RawMessage next = v.rig.fromViewer();
        if (next == kit::RawMessage::of(kit::LockScreen{})) {
            (void)v.rig.fromViewer();
            return "lock";
        }
        return next == kit::RawMessage::of(kit::RequestKeyframe{}) ? "cancel" : "something else";
    }

    // The key as the keyboard gives it: to the widget with the focus.
    static void press(QMessageBox* box, Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr && focus->window() == box ? focus : box, key);
        QApplication::processEvents();
    }

    // Whether `button` draws its focus mark: a line in its text colour 2 px
    // inside its edge, where the fill shows otherwise.
    static bool marked(FluentButton& button)
    {
        const QImage picture = button.grab().toImage();
        return near(picture.pixelColor(2, picture.height() / 2), button.colors().text);
    }

    test::ModelFixture f;
    std::shared_ptr<MainModel> model;
    QWidget mainWindow;
    MainPresenter* presenter = nullptr;
    std::shared_ptr<PromptReply<bool>> reply;
    bool ran = false;

    test::ViewerRig v;
    ViewerWindowController::List list;
    std::shared_ptr<ViewerWindowController> controller;
    QWidget viewerWindow;
    ViewerDialogs* dialogs = nullptr;
};

TEST_F(AlertKeysTest, ReturnAnswersTheFocusedButtonAndTheFocusShows)
{
    for (const bool dark : {false, true}) {
        Appearance::apply(dark);
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(kind.name + (dark ? ", dark" : ", light"));

            // Return alone: the default, which has the focus and shows it.
            QMessageBox* box = kind.open();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            auto* chosen = qobject_cast<FluentButton*>(box->defaultButton());
            ASSERT_NE(chosen, nullptr);
            ASSERT_EQ(QApplication::focusWidget(), chosen);
            EXPECT_TRUE(chosen->accent());
            EXPECT_TRUE(marked(*chosen));
            press(box, Qt::Key_Return);
            EXPECT_EQ(kind.answer(), kind.defaultAnswer);

            // Tab, then Return: the other button.
            box = kind.open();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            auto* accented = qobject_cast<FluentButton*>(box->defaultButton());
            press(box, Qt::Key_Tab);
            auto* other = qobject_cast<FluentButton*>(QApplication::focusWidget());
            ASSERT_NE(other, nullptr);
            ASSERT_NE(other, accented);
            EXPECT_TRUE(marked(*other));
            EXPECT_FALSE(marked(*accented));
            EXPECT_TRUE(accented->accent()) << "the default stays accented";
            press(box, Qt::Key_Return);
            EXPECT_EQ(kind.answer(), kind.otherAnswer);

            // Escape: the cancel button, wherever the focus is.
            box = kind.open();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            press(box, Qt::Key_Tab);
            press(box, Qt::Key_Escape);
            EXPECT_EQ(kind.answer(), kind.cancelAnswer);
        }
    }
}

// A click gives a button the focus without its mark, as on the desktop; the
// keyboard's next move shows it again.
TEST_F(AlertKeysTest, AClickedButtonShowsNoFocusMark)
{
    Appearance::apply(false);
    QMessageBox* box = identity({"Studio", "", "AB:CD"});
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    auto* yes = qobject_cast<FluentButton*>(box->defaultButton());
    auto* no = qobject_cast<FluentButton*>(box->escapeButton());
    ASSERT_NE(no, nullptr);
    no->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(marked(*no));
    press(box, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), yes);
    EXPECT_TRUE(marked(*yes));
    press(box, Qt::Key_Escape);
    EXPECT_EQ(trusted(), "refuse");
}

}  // namespace
}  // namespace app
