/*
 * Tests the password, address and rename dialogs by showing each one, reading its visible label
 * texts from top to bottom, typing into its field with QTest and recording what it hands its
 * callbacks. A fixture applies the light look before every test. A shared helper checks that each
 * shown dialog has the same width, window modality, field focus and field width. The callbacks
 * append to vectors, so a test can assert the whole sequence of answers in order, with
 * std::nullopt wherever the dialog was cancelled.
 */
#include <QLabel>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main/Dialogs.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"

namespace app {
namespace {

// The texts of the labels a dialog shows, top to bottom.
std::vector<std::string> shownTexts(const QWidget& dialog)
{
    // Each entry pairs a label's vertical offset with its text, so sorting puts labels in
    // top-to-bottom order. Two labels at the same height are then ordered by text.
    std::vector<std::pair<int, std::string>> found;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            // Every visible label must be plain text, so a host name holding markup, such as
            // "<b>Studio</b>", shows literally instead of being rendered.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            // mapTo gives the label's origin in the dialog's coordinates, so labels nested inside
            // layouts or frames are compared on one scale.
            found.emplace_back(label->mapTo(&dialog, QPoint()).y(), label->text().toStdString());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& [y, text] : found) {
        texts.push_back(std::move(text));
    }
    return texts;
}

class DialogsTest : public ::testing::Test
{
protected:
    // The light look goes on before each test, so sizes and colours do not depend on what an
    // earlier test applied.
    void SetUp() override { Appearance::apply(false); }

    // Accepts any dialog type that offers show() and field(). It waits for the window to become
    // active before checking, because field focus only settles once the dialog is the active
    // window.
    template <class T>
    static void showDialog(T& dialog)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(dialog.width(), ModalDialog::kWidth);
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog.field()->hasFocus());
        EXPECT_EQ(dialog.field()->width(), ModalDialog::kFieldWidth);
    }
};

TEST_F(DialogsTest, PasswordDialogLinesFollowTheQuestion)
{
    struct Case
    {
        kit::PasswordQuestion question;
        std::vector<std::string> texts;
    };
    // Only the case with both flags set adds the wrong-password line and the hint about leaving
    // the field empty. The markup case checks that the host name is quoted literally in the title
    // and the body.
    const std::vector<Case> cases = {
        {{"<b>Studio</b>", false, false},
         {"Connect to <b>Studio</b>", "<b>Studio</b> is protected with a password.",
          "Remember this computer (don't ask again)"}},
        {{"Studio", true, true},
         {"Connect to Studio", "That password was not correct. Please try again.",
          "Studio is protected with a password.",
          "Enter the password, or leave it empty to ask the person at that computer for "
          "permission.",
          "Remember this computer (don't ask again)"}},
    };
    for (const Case& c : cases) {
        PasswordDialog dialog(c.question, [](auto) {});
        showDialog(dialog);
        std::vector<std::string> texts = shownTexts(dialog);
        // The checkbox draws its own label.
        texts.push_back(dialog.rememberBox()->text().toStdString());
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(dialog.field()->secure());
        // The remember box starts out checked, so an answer made without touching it carries true.
        EXPECT_TRUE(dialog.rememberBox()->isChecked());
    }
}

TEST_F(DialogsTest, PasswordDialogAnswers)
{
    std::vector<std::optional<kit::PasswordAnswer>> answers;
    const auto record = [&answers](std::optional<kit::PasswordAnswer> answer) {
        answers.push_back(std::move(answer));
    };

    {
        PasswordDialog dialog({"Studio", false, false}, record);
        showDialog(dialog);
        // Empty where the host cannot be asked: an error that stays, no answer.
        QTest::keyClick(dialog.field(), Qt::Key_Return);
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(dialog.errorLabel()->isVisible());
        EXPECT_EQ(dialog.errorLabel()->text(), "Enter the password.");
        EXPECT_TRUE(dialog.isVisible());
        // Three spaces count as a password and are handed on untrimmed, as {"   ", true}. The true
        // is the untouched remember box.
        QTest::keyClicks(dialog.field(), "   ");
        QTest::keyClick(dialog.field(), Qt::Key_Return);
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0], (kit::PasswordAnswer{"   ", true}));
        // The error from the earlier empty attempt stays on screen after an answer is given.
        EXPECT_TRUE(dialog.errorLabel()->isVisible());
        // The dialog does not close itself: its owner takes it down.
        EXPECT_TRUE(dialog.isVisible());
    }
    {
        PasswordDialog dialog({"Studio", true, false}, record);
        showDialog(dialog);
        // This click unchecks the remember box, so the answer carries false. With the second flag
        // set, an empty field is accepted and becomes {"", false}.
        dialog.rememberBox()->click();
        dialog.defaultButton()->click();
        ASSERT_EQ(answers.size(), 2U);
        EXPECT_EQ(answers[1], (kit::PasswordAnswer{"", false}));
    }
    {
        // Escape, Cancel and the window's close button cancel; the typed
        // text goes nowhere.
        PasswordDialog dialog({"Studio", false, false}, record);
        showDialog(dialog);
        QTest::keyClicks(dialog.field(), "typed");
        QTest::keyClick(dialog.field(), Qt::Key_Escape);
        dialog.cancelButton()->click();
        dialog.close();
        // Each of the three ways to cancel adds its own std::nullopt, which takes the count from 2
        // to 5. The dialog stays up after Escape, so Cancel and close still reach it.
        ASSERT_EQ(answers.size(), 5U);
        EXPECT_EQ(answers[2], std::nullopt);
        EXPECT_EQ(answers[3], std::nullopt);
        EXPECT_EQ(answers[4], std::nullopt);
    }
}

TEST_F(DialogsTest, AddressDialogTrimsWhatItHandsOnButNotTheDraft)
{
    std::vector<std::optional<std::string>> results;
    std::vector<std::string> edits;
    AddressDialog dialog(
        "", [&edits](const std::string& text) { edits.push_back(text); },
        [&results](std::optional<std::string> address) { results.push_back(std::move(address)); });
    showDialog(dialog);
    EXPECT_TRUE(dialog.field()->text().isEmpty());
    EXPECT_EQ(dialog.field()->placeholderText(), "192.168.1.20");
    EXPECT_EQ(shownTexts(dialog),
              (std::vector<std::string>{
                  "Connect to address",
                  "Enter the IP address or computer name of a computer running Tollivane."}));

    QTest::keyClicks(dialog.field(), "  10.0.0.7 ");
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    ASSERT_FALSE(edits.empty());
    // The draft callback sees the raw text, leading and trailing spaces included. Only the result
    // handed on is trimmed.
    EXPECT_EQ(edits.back(), "  10.0.0.7 ");
    dialog.field()->selectAll();
    QTest::keyClicks(dialog.field(), "   ");
    // The field now holds only spaces, which trim to nothing. The dialog hands on std::nullopt,
    // just as the Escape that follows does.
    dialog.defaultButton()->click();
    QTest::keyClick(dialog.field(), Qt::Key_Escape);
    EXPECT_EQ(results,
              (std::vector<std::optional<std::string>>{"10.0.0.7", std::nullopt, std::nullopt}));
}

TEST_F(DialogsTest, RenameDialogPassesTheNameAsTyped)
{
    std::vector<std::optional<std::string>> results;
    // The second argument becomes the placeholder and the hint's quoted name, as the checks below
    // show.
    RenameDialog dialog("Old", "Kitchen PC", nullptr,
                        [&results](std::optional<std::string> name) { results.push_back(name); });
    showDialog(dialog);
    EXPECT_EQ(dialog.field()->text(), "Old");
    EXPECT_EQ(dialog.field()->placeholderText(), "Kitchen PC");
    EXPECT_EQ(dialog.hintLine()->text(), "Leave it empty to use its own name, \"Kitchen PC\".");
    EXPECT_EQ(dialog.hintLine()->foregroundRole(), QPalette::PlaceholderText);

    dialog.field()->clear();
    // Unlike the address dialog, an emptied field is a valid answer here: "" is handed on, meaning
    // the computer's own name is used.
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    QTest::keyClicks(dialog.field(), " Den ");
    dialog.defaultButton()->click();
    QTest::keyClick(dialog.field(), Qt::Key_Escape);
    // The name is passed exactly as typed, " Den " with its spaces, unlike the trimmed address.
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{"", " Den ", std::nullopt}));
}

}  // namespace
}  // namespace app
