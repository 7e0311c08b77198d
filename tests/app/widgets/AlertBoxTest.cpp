// The program's alerts and questions: readable width, plain text with its
// own line breaks, no icon, and the program's buttons with the default one
// accented, in either look.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Theme/AlertBox.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/core/Main/MainTexts.hpp"
#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/widgets/PixelProbe.hpp"

namespace app {
namespace {

using test::near;

class AlertBoxTest : public ::testing::Test
{
protected:
    ~AlertBoxTest() override { Appearance::apply(std::nullopt); }
};

// The boxes a person met: the disconnected message was 150 px wide with an
// empty icon area and Qt's OK button with a picture on it, the lock
// question 211 px with its title twice, the identity question's paragraphs
// run together, and every button plain white.
TEST_F(AlertBoxTest, BoxesAreReadableAndInTheProgramsLook)
{
    struct Answer
    {
        const char* title;
        QMessageBox::ButtonRole role;
    };
    struct Case
    {
        const char* name;
        std::string heading;
        std::string text;
        std::vector<Answer> answers;
        int defaultAnswer;
    };
    const Case cases[] = {
        {"disconnected",
         "Bye Box \u2014 disconnected",
         "Maintenance, back in 5 minutes",
         {{"OK", QMessageBox::AcceptRole}},
         0},
        {"lock",
         "Lock Ref Host?",
         "You won't be able to unlock it from here: someone at that computer has to sign in "
         "again.",
         {{"Cancel", QMessageBox::RejectRole}, {"Lock", QMessageBox::DestructiveRole}},
         0},
        {"identity, no heading",
         "",
         mainTexts::identityMessage({"<b>Studio</b>", "", "AB:CD"}),
         {{"Yes", QMessageBox::YesRole}, {"No", QMessageBox::NoRole}},
         0},
        {"a peer's markup", "<a href='x'>Box</a> \u2014 disconnected", "<i>bye</i>", {}, -1},
    };
    for (const bool dark : {false, true}) {
        Appearance::apply(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
            QWidget window;
            window.resize(800, 600);
            window.show();
            auto* box = new AlertBox(&window, c.heading, c.text);
            box->setAttribute(Qt::WA_DeleteOnClose);
            std::vector<FluentButton*> made;
            for (const Answer& answer : c.answers) {
                made.push_back(box->addAnswer(answer.title, answer.role));
            }
            if (c.defaultAnswer >= 0) {
                box->setDefaultButton(made[static_cast<std::size_t>(c.defaultAnswer)]);
            } else {
                made.push_back(box->addOk());
            }
            box->open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            QApplication::processEvents();

            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_GE(box->width(), 300);
            EXPECT_GE(box->width(), AlertBox::kTextWidth);
            // Qt's own title (the program's name) is not the heading again.
            if (!c.heading.empty()) {
                EXPECT_NE(box->windowTitle().toStdString(), c.heading);
            }

            // The texts, shown as the characters they are, paragraphs apart.
            QStringList shown;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->isVisible()) {
                    continue;
                }
                EXPECT_TRUE(label->pixmap().isNull()) << "no icon";
                if (!label->text().isEmpty()) {
                    // Whole: wrapped to its width, never cut at the edge.
                    const QSize needed = label->wordWrap()
                                             ? QSize(0, label->heightForWidth(label->width()))
                                             : label->sizeHint();
                    EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
                    EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
                    EXPECT_LE(label->geometry().right(), box->width());
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                    EXPECT_FALSE(label->openExternalLinks());
                    shown << label->text();
                }
            }
            QStringList expected;
            if (!c.heading.empty()) {
                expected << QString::fromStdString(c.heading);
            }
            expected << QString::fromStdString(c.text);
            EXPECT_EQ(shown, expected);

            // The program's buttons: the default one accented, the others
            // on the surface.
            const auto buttons = box->buttons();
            ASSERT_EQ(buttons.size(), static_cast<qsizetype>(made.size()));
            for (QAbstractButton* button : buttons) {
                auto* fluent = qobject_cast<FluentButton*>(button);
                ASSERT_NE(fluent, nullptr) << button->text().toStdString();
                SCOPED_TRACE(button->text().toStdString());
                const bool isDefault = button == box->defaultButton();
                EXPECT_EQ(fluent->accent(), isDefault);
                EXPECT_TRUE(button->icon().isNull());
                EXPECT_GE(button->width(), AlertBox::kButtonWidth);
                const QImage picture = button->grab().toImage();
                const QColor fill = picture.pixelColor(3, picture.height() / 2);
                EXPECT_TRUE(near(fill, isDefault ? theme::kAccent : fluent->colors().fill));
                EXPECT_FALSE(near(fill, RGB::white) && dark);
            }
            box->close();
            QApplication::processEvents();
        }
    }
}

// The texts keep their own line breaks: the identity question's lines follow
// each other ("Before:" just above "Now:"), and a blank line shows only where
// a text has one.
TEST_F(AlertBoxTest, TextsKeepTheirLineBreaks)
{
    const std::string changed = mainTexts::identityMessage({"Studio", "11:22", "AB:CD"});
    struct Case
    {
        const char* name;
        std::string heading;
        std::string text;
        QString shown;
    };
    const Case cases[] = {
        {"identity changed", "", changed,
         QStringLiteral("Studio identifies itself differently than last time.\n"
                        "Before: 11:22\n"
                        "Now: AB:CD\n"
                        "This is expected if Tollivane was reinstalled or its settings were reset "
                        "on that computer. Otherwise another device may be pretending to be it.\n"
                        "Connect anyway and trust the new identity?")},
        {"lines under a heading", "Title", "One.\nTwo.", QStringLiteral("One.\nTwo.")},
        {"a blank line of its own", "", "Spaced.\n\nAlready.",
         QStringLiteral("Spaced.\n\nAlready.")},
        {"one line", "Title", "Just one.", QStringLiteral("Just one.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertBox box(nullptr, c.heading, c.text);
        if (c.heading.empty()) {
            EXPECT_EQ(box.text(), c.shown);
            EXPECT_TRUE(box.informativeText().isEmpty());
        } else {
            EXPECT_EQ(box.text(), QString::fromStdString(c.heading));
            EXPECT_EQ(box.informativeText(), c.shown);
        }
    }
    // Shown so: "Before:" and "Now:" on neighbouring lines.
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* box = new AlertBox(&window, {}, changed);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addOk();
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    const QLabel* label = nullptr;
    for (const QLabel* candidate : box->findChildren<QLabel*>()) {
        if (candidate->isVisible() && candidate->text() == QString::fromStdString(changed)) {
            label = candidate;
        }
    }
    ASSERT_NE(label, nullptr);
    // Five lines, the long one wrapped once or twice: no blank lines.
    const int lines = label->height() / label->fontMetrics().lineSpacing();
    EXPECT_GE(lines, 5);
    EXPECT_LE(lines, 8);
    box->close();
}

}  // namespace
}  // namespace app
