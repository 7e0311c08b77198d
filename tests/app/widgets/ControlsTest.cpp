/*
 * Tests, with GoogleTest, the app's themed Qt controls: buttons, checkboxes, text fields, wrapping
 * labels, cards, titles, the computer glyph, the dialog layout and the hover-hint switch. Most
 * tests pick light or dark with Appearance::apply, build a widget, grab it to an image and compare
 * chosen pixels with theme colours through test::near. Others drive widgets with QTest mouse and
 * key events and read back their state. Hover is mostly set with the WA_UnderMouse attribute
 * rather than real pointer moves. The fixture destructors restore the shared appearance and hint
 * switch after each test, so one test's settings never reach the next.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/Card.hpp"
#include "app/Theme/CoffeeButton.hpp"
#include "app/Theme/ComputerGlyph.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/Theme/WrappingLabel.hpp"
#include "app/core/Hints/Hints.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"

namespace app {
namespace {

using test::near;

// Turns an 8-bit grey level into an RGB with each channel in 0..1. The level may be fractional.
// For example, grey(102) gives 0.4 in each channel.
RGB grey(double byteValue) { return {byteValue / 255, byteValue / 255, byteValue / 255}; }

// The pointer over the widget or not, as Qt marks it when the pointer
// enters or leaves.
void hover(QWidget& widget, bool inside) { widget.setAttribute(Qt::WA_UnderMouse, inside); }

// Shared fixture. Its only job is to undo the global appearance a test chose.
class ControlsTest : public ::testing::Test
{
protected:
    // Appearance::apply is static and widgets built later read it. Without this reset, a test's
    // light or dark choice would carry into the next test.
    ~ControlsTest() override { Appearance::apply(std::nullopt); }
};

TEST_F(ControlsTest, ButtonSizesFollowLabelPaddingAndMinimum)
{
    // Sizes are checked in the light appearance, the same one the pixel tests start from.
    Appearance::apply(false);
    FluentButton button(QStringLiteral("Connect"));
    const int label = QFontMetrics(button.font()).horizontalAdvance(QStringLiteral("Connect"));
    // The width is the label's advance plus 24, and the height is 32. For a label 50 px wide, the
    // hint is 74×32. Compact mode gives 70×28.
    EXPECT_EQ(button.sizeHint(), QSize(label + 24, 32));
    button.setCompact(true);
    EXPECT_EQ(button.sizeHint(), QSize(label + 20, 28));
    button.setCompact(false);
    // A minimum width wins only when it is larger than the label plus padding. Here 200 is assumed
    // to exceed that width for "Connect".
    button.setMinWidth(200);
    EXPECT_EQ(button.sizeHint(), QSize(200, 32));
    // Two lines of label make a taller button.
    FluentButton tall(QStringLiteral("One\nTwo\nThree"));
    // Each newline adds a line of text, so the hint must rise above the one-line height of 32.
    EXPECT_GT(tall.sizeHint().height(), 32);
    // The support button keeps the standard size with a bold label.
    CoffeeButton coffee(QStringLiteral("Buy me a coffee"));
    EXPECT_EQ(coffee.sizeHint().height(), 32);
    // The bold weight is checked on the font itself, not read from pixels.
    EXPECT_EQ(coffee.font().weight(), QFont::DemiBold);
    // Dialogs answer Return with the default button only.
    EXPECT_FALSE(button.autoDefault());
}

// Assistive tools read a FluentButton as Qt reads its own push button set
// up alike (its role, name, key, states and actions), and an inert one as
// Qt's button turned off, unavailable with no press to make, that may keep
// or take the focus. (An inert button read as available, with a press that
// went through.)
TEST_F(ControlsTest, AssistiveToolsReadAButtonAsQtsOwnAndAnInertOneAsOff)
{
    // Declared outside the loop so that it outlives every button that the "with a menu" case
    // points at it.
    QMenu menu;
    using SetUp = std::function<void(QPushButton&)>;
    // Each case names itself for SCOPED_TRACE and gives a setup run on both buttons. likeQts
    // replaces the setup for Qt's button when the two must be prepared differently. actions
    // replaces the expected action names when they differ from Qt's.
    const struct
    {
        const char* setUp;
        SetUp apply;
        // For Qt's button, when not the same.
        SetUp likeQts = {};
        // The actions offered, when not Qt's button's.
        const char* actions = nullptr;
    } cases[] = {
        {"plain", [](QPushButton&) {}},
        {"the default", [](QPushButton& b) { b.setDefault(true); }},
        {"a toggle, on",
         [](QPushButton& b) {
             b.setCheckable(true);
             b.setChecked(true);
         }},
        {"a toggle, off", [](QPushButton& b) { b.setCheckable(true); }},
        {"with a menu", [&](QPushButton& b) { b.setMenu(&menu); }},
        {"held down", [](QPushButton& b) { b.setDown(true); }},
        {"turned off", [](QPushButton& b) { b.setEnabled(false); }},
        {"named apart", [](QPushButton& b) { b.setAccessibleName(QStringLiteral("Look again")); }},
        // It keeps the focus, and may be given it.
        {"inert", [](QPushButton& b) { static_cast<FluentButton&>(b).setInert(true); },
         [](QPushButton& b) { b.setEnabled(false); }, "SetFocus"},
    };
    // Each case builds a fresh window and pair of buttons, so default, menu or pressed state
    // cannot leak from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setUp);
        QWidget window;
        // The single & marks a mnemonic and && a literal ampersand. This way both the Name text
        // and the Accelerator text carry something to compare.
        auto* ours = new FluentButton(QStringLiteral("&Open && go"), &window);
        auto* qts = new QPushButton(QStringLiteral("&Open && go"), &window);
        c.apply(*ours);
        (c.likeQts ? c.likeQts : c.apply)(*qts);
        // These interfaces come from Qt's accessibility cache and are not deleted here.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(ours);
        QAccessibleInterface* expected = QAccessible::queryAccessibleInterface(qts);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(read->role(), expected->role());
        for (const QAccessible::Text text : {QAccessible::Name, QAccessible::Accelerator}) {
            // Streaming the enum value into the failure message tells which of the two texts
            // differed.
            EXPECT_EQ(read->text(text).toStdString(), expected->text(text).toStdString()) << text;
        }
        const QAccessible::State state = read->state();
        const QAccessible::State qtState = expected->state();
        // Only the flags a button can set are compared, not the whole State, so unrelated flags
        // such as focus or visibility cannot make the cases fail.
        EXPECT_EQ(state.disabled, qtState.disabled);
        EXPECT_EQ(state.checkable, qtState.checkable);
        EXPECT_EQ(state.checked, qtState.checked);
        EXPECT_EQ(state.pressed, qtState.pressed);
        EXPECT_EQ(state.defaultButton, qtState.defaultButton);
        EXPECT_EQ(state.hasPopup, qtState.hasPopup);
        EXPECT_EQ(state.focusable, qtState.focusable);
        // Asserted because the comparison below dereferences the action interface.
        ASSERT_NE(read->actionInterface(), nullptr);
        // Names are joined with spaces into one string, so order and count both matter. For the
        // inert case the whole list must be exactly "SetFocus".
        EXPECT_EQ(read->actionInterface()->actionNames().join(u' ').toStdString(),
                  c.actions != nullptr
                      ? std::string(c.actions)
                      : expected->actionInterface()->actionNames().join(u' ').toStdString());
    }
}

TEST_F(ControlsTest, ButtonPixelsInEveryState)
{
    // One row per drawn state. The fill is probed inside the button and the edge at its left and
    // top border.
    struct Case
    {
        const char* name;
        bool dark;
        bool accent;
        bool hovered;
        bool pressed;
        bool enabled;
        RGB fill;
        RGB edge;  // the border where there is one, else the fill
    };
    // The table's values show three rules. A pressed plain button fills with its hover border
    // grey. A disabled button keeps its rest colours even while hovered. A disabled accent button
    // falls back to the plain grey.
    const Case cases[] = {
        {"light plain rest", false, false, false, false, true, grey(194.4), grey(194.4)},
        {"light plain hover", false, false, true, false, true, grey(194.4), grey(145.8)},
        {"light plain pressed", false, false, true, true, true, grey(145.8), grey(145.8)},
        {"light plain disabled", false, false, true, false, false, grey(194.4), grey(194.4)},
        {"dark plain rest", true, false, false, false, true, grey(75.8), grey(75.8)},
        {"dark plain hover", true, false, true, false, true, grey(75.8), grey(120.6)},
        {"dark plain pressed", true, false, true, true, true, grey(120.6), grey(120.6)},
        {"light accent rest", false, true, false, false, true, theme::kAccent, theme::kAccent},
        {"light accent hover", false, true, true, false, true, theme::kAccentHover,
         theme::kAccentHover},
        {"dark accent pressed", true, true, true, true, true, theme::kAccentPressed,
         theme::kAccentPressed},
        {"dark accent disabled", true, true, false, false, false, grey(75.8), grey(75.8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the button is built, so it is created in that appearance.
        Appearance::apply(c.dark);
        FluentButton button(QStringLiteral("Save"));
        button.setAccent(c.accent);
        // Probes are at (5,16) inside the fill, (0,16) on the left edge and (50,0) on the top
        // edge. All lie inside 100×32.
        button.resize(100, 32);
        button.setEnabled(c.enabled);
        // Hover and down are set after enabling so that the disabled rows check that hover is
        // ignored.
        hover(button, c.hovered);
        button.setDown(c.pressed);
        // grab() paints the widget off-screen, so the button never needs to be shown.
        const QImage picture = button.grab().toImage();
        EXPECT_TRUE(near(picture.pixelColor(5, 16), c.fill));
        EXPECT_TRUE(near(picture.pixelColor(0, 16), c.edge));
        EXPECT_TRUE(near(picture.pixelColor(50, 0), c.edge));
        hover(button, false);
    }
}

TEST_F(ControlsTest, ButtonOnASurfaceAndSupportButtonInDark)
{
    Appearance::apply(false);
    FluentButton plain(QStringLiteral("Cancel"));
    // On a white surface, a plain button takes its own fill, grey(204), not the rest fill of the
    // window case above.
    plain.setSurface(RGB::white);
    plain.resize(100, 32);
    EXPECT_TRUE(near(plain.grab().toImage().pixelColor(5, 16), grey(204)));

    Appearance::apply(true);
    CoffeeButton coffee(QStringLiteral("Buy me a coffee"));
    // Sized from its own hint, so the probe at x = 3 falls inside the fill whatever the label's
    // width.
    coffee.resize(coffee.sizeHint());
    EXPECT_TRUE(near(coffee.grab().toImage().pixelColor(3, 16), theme::kCoffee));
    // The label stays black in dark mode rather than following the palette's text.
    EXPECT_EQ(coffee.colors().text, RGB::black);
    // Hover and then down are added without undoing the previous step. Each later probe therefore
    // shows the stronger state winning.
    hover(coffee, true);
    EXPECT_TRUE(near(coffee.grab().toImage().pixelColor(3, 16), theme::kCoffeeHover));
    coffee.setDown(true);
    const QImage pressed = coffee.grab().toImage();
    EXPECT_TRUE(near(pressed.pixelColor(3, 16), theme::kCoffeePressed));
    EXPECT_TRUE(near(pressed.pixelColor(0, 16), theme::kCoffeePressed));  // no border
}

// Unlike the other tests, this one moves the real pointer. It checks that Qt's enter and leave
// events update each control's hovered state.
TEST_F(ControlsTest, ThePointerOverAControlHoversItUntilItLeaves)
{
    Appearance::apply(false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new FluentButton(QStringLiteral("Save"));
    auto* box = new FluentCheckbox(QStringLiteral("Share"));
    layout->addWidget(button);
    layout->addWidget(box);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A point inside the window near its bottom-right corner that the test expects to lie over
    // neither control.
    const QPoint outside(window.width() - 2, window.height() - 2);
    // Pairs both controls' flags so each step also checks that the other control is not hovered.
    const auto hovered = [&] { return std::pair(button->state().hovered, box->state().hovered); };
    QTest::mouseMove(&window, outside);
    EXPECT_EQ(hovered(), std::pair(false, false));
    QTest::mouseMove(button, button->rect().center());
    EXPECT_EQ(hovered(), std::pair(true, false));
    QTest::mouseMove(box, box->rect().center());
    EXPECT_EQ(hovered(), std::pair(false, true));
    QTest::mouseMove(&window, outside);
    EXPECT_EQ(hovered(), std::pair(false, false));
    // Far from where the next test's windows open, which would start out
    // under the pointer.
    QTest::mouseMove(&window, QPoint(2000, 2000));
}

TEST_F(ControlsTest, CheckboxTogglesAnywhereInItsRowUnlessDisabled)
{
    Appearance::apply(false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new FluentCheckbox(QStringLiteral("Share copied text"), &window);
    layout->addWidget(box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A one-line label keeps the row at the class's minimum height.
    EXPECT_EQ(box->height(), FluentCheckbox::kMinHeight);
    EXPECT_EQ(box->boxRect().size(), QSize(20, 20));

    const int middle = box->height() / 2;
    const QPoint inBox(10, middle);
    // Halfway through the spacing between the box and the label, a spot that belongs to neither.
    const QPoint inGap(FluentCheckbox::kBox + FluentCheckbox::kSpacing / 2, middle);
    const QPoint onLabel(FluentCheckbox::kBox + FluentCheckbox::kSpacing + 10, middle);
    // Past the end of the label text but still in the row. It shows that the whole width is
    // clickable.
    const QPoint pastLabel(box->width() - 2, middle);
    // Each enabled click flips the state, so the expectation flips with it.
    bool expected = false;
    for (const QPoint point : {inBox, inGap, onLabel, pastLabel}) {
        QTest::mouseClick(box, Qt::LeftButton, {}, point);
        expected = !expected;
        EXPECT_EQ(box->isChecked(), expected) << point.x();
    }
    box->setEnabled(false);
    // Once disabled, clicks in the box, gap or label leave the last state unchanged.
    for (const QPoint point : {inBox, inGap, onLabel}) {
        QTest::mouseClick(box, Qt::LeftButton, {}, point);
        EXPECT_EQ(box->isChecked(), expected) << point.x();
    }
}

TEST_F(ControlsTest, CheckboxPixels)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        // The colours the palette gives for this mode, to build the expected mixes from.
        const Palette palette{dark};
        FluentCheckbox box(QStringLiteral("Smooth"));
        box.resize(box.sizeHint());
        const QRect square = box.boxRect();
        // Three pixels inside the square's corner, clear of its border.
        const QPoint fillPoint = square.topLeft() + QPoint(3, 3);
        // The middle of the square's left side, on its border.
        const QPoint borderPoint(square.left(), square.center().y());
        const QPoint tick = square.topLeft() + QPoint(8, 13);  // on the checkmark's corner

        QImage picture = box.grab().toImage();
        EXPECT_TRUE(near(picture.pixelColor(fillPoint), palette.surface()));
        // The unchecked border is the surface mixed 60% toward the text colour.
        EXPECT_TRUE(near(picture.pixelColor(borderPoint),
                         palette.surface().mixedToward(palette.text(), 0.6)));
        // Unchecked, the checkmark spot shows only the surface.
        EXPECT_TRUE(near(picture.pixelColor(tick), palette.surface()));

        hover(box, true);
        picture = box.grab().toImage();
        // Hover shades the fill 10% toward the text colour.
        EXPECT_TRUE(near(picture.pixelColor(fillPoint),
                         palette.surface().mixedToward(palette.text(), 0.1)));

        box.setChecked(true);
        picture = box.grab().toImage();
        // Checked while hovered, the fill is the accent's hover shade and the checkmark is white.
        EXPECT_TRUE(near(picture.pixelColor(fillPoint), theme::kAccentHover));
        EXPECT_TRUE(near(picture.pixelColor(tick), RGB::white));
        hover(box, false);
        EXPECT_TRUE(near(box.grab().toImage().pixelColor(fillPoint), theme::kAccent));

        // Disabled and on: grey, no blue, no hover shade.
        box.setEnabled(false);
        hover(box, true);
        picture = box.grab().toImage();
        // Disabled and checked, the fill and border are both the surface mixed 40% toward the
        // text.
        const RGB disabledOn = palette.surface().mixedToward(palette.text(), 0.4);
        EXPECT_TRUE(near(picture.pixelColor(fillPoint), disabledOn));
        EXPECT_TRUE(near(picture.pixelColor(borderPoint), disabledOn));

        // Off again: the checkmark goes at once.
        box.setEnabled(true);
        hover(box, false);
        box.setChecked(false);
        // Grabbed right after setChecked(false) with no event loop in between, so the checkmark
        // must not fade out.
        EXPECT_TRUE(near(box.grab().toImage().pixelColor(tick), palette.surface()));
    }
}

// A wrapping label breaks its lines between words, and inside a word only
// where the word alone is wider than the label: whatever its width, every
// line lies inside its box (here one pixel inside the label, which nothing
// reaches unless a line runs past), and its height grows with its lines.
TEST_F(ControlsTest, AWrappingLabelKeepsEveryLineInsideItself)
{
    WrappingLabel label;
    label.setText(QStringLiteral("Automatic discovery is unavailable\n\nUse the address."));
    label.setAlignment(Qt::AlignCenter);
    // The 1 px margin leaves the outer column on each side as background unless a line overruns.
    label.setContentsMargins(1, 1, 1, 1);
    const QFontMetrics metrics(label.font());
    const int word = metrics.horizontalAdvance(QStringLiteral("unavailable"));
    int last = 0;
    // Widths shrink from three words' worth to one word plus 4, then half a word, which forces a
    // break inside the word, then the label's own minimum. With a word of 80 px, these are 240,
    // 84, 40 and the minimum. Each narrower width must give a strictly taller label.
    for (const int width : {word * 3, word + 4, word / 2, label.minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        const int height = label.heightForWidth(width);
        EXPECT_GT(height, last) << "more lines, more height";
        last = height;
        label.resize(width, height);
        const QImage shown = label.grab().toImage();
        // The top-left pixel, inside the margin, serves as the background colour.
        const QColor background = shown.pixelColor(0, 0);
        for (int y = 0; y < shown.height(); ++y) {
            EXPECT_EQ(shown.pixelColor(0, y), background) << "cut at its left, row " << y;
            EXPECT_EQ(shown.pixelColor(shown.width() - 1, y), background)
                << "cut at its right, row " << y;
        }
        // The minimum width hint must never exceed a width the label has just been laid out at.
        EXPECT_LE(label.minimumSizeHint().width(), width);
    }
    // Wrapping does not rewrite the stored text. The original newlines are kept and no breaks are
    // added.
    EXPECT_EQ(label.text(),
              QStringLiteral("Automatic discovery is unavailable\n\nUse the address."));
}

// Around its lines a wrapping label is drawn as QLabel draws: its frame, its
// margin inside the frame, and in a window that is not active its
// palette's inactive colours. Its least width holds its widest letter, also
// one of two code units (outside Unicode's first plane). (It drew no frame,
// set its lines at the frame whatever the margin, always took the active
// colours, and measured each half of a surrogate pair as a letter of its
// own, too narrow for the whole letter.)
TEST_F(ControlsTest, AWrappingLabelKeepsQLabelsFrameMarginColoursAndLetters)
{
    // Two distinct opaque colours for the palette's active and inactive groups.
    constexpr QRgb kActive = 0xff1040c0;
    constexpr QRgb kInactive = 0xffc01010;
    QWidget window;
    auto* label = new WrappingLabel(&window);
    label->setText(QStringLiteral("Tailscale says your computers are online"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A 1 px plain box plus an 8 px margin puts the text at least 9 px in from each side.
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setMargin(8);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(kActive));
    colours.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(kInactive));
    label->setPalette(colours);
    // Given exactly the height it asks for at 300 px, so no line is cut off.
    label->resize(300, label->heightForWidth(300));
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Another window takes the keyboard: the label's is inactive.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(window.isActiveWindow());

    const QImage shown = label->grab().toImage();
    const int middle = shown.height() / 2;
    // The plain box frame is expected in the inactive text colour as well.
    const std::string frame = QColor::fromRgb(kInactive).name().toStdString();
    EXPECT_EQ(shown.pixelColor(0, middle).name().toStdString(), frame) << "no frame at the left";
    EXPECT_EQ(shown.pixelColor(shown.width() - 1, middle).name().toStdString(), frame)
        << "no frame at the right";
    // Inside the frame: the first column and row with ink.
    int left = shown.width();
    int top = shown.height();
    int active = 0;
    // The loops skip the outer row and column, which hold the frame.
    for (int y = 1; y < shown.height() - 1; ++y) {
        for (int x = 1; x < shown.width() - 1; ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            // The pixel at (1,1) is inside the frame and inside the margin, so it is background.
            if (pixel != shown.pixelColor(1, 1)) {
                left = std::min(left, x);
                top = std::min(top, y);
                // Ink of the active colour: blue over red.
                active += pixel.blue() > pixel.red() ? 1 : 0;
            }
        }
    }
    // A letter's ink may reach a pixel before its line's start.
    EXPECT_GE(left, 1 + 8 - 1) << "the lines start inside the margin";
    EXPECT_GE(top, 1 + 8) << "the lines start below the margin";
    EXPECT_EQ(active, 0) << "ink in the active colour in an inactive window";

    // Double-struck W (U+1D54E), two code units each.
    WrappingLabel letters;
    // Three copies of one four-byte UTF-8 letter. In QString each copy takes two UTF-16 code
    // units.
    letters.setText(QString::fromUtf8("\xf0\x9d\x95\x8e\xf0\x9d\x95\x8e\xf0\x9d\x95\x8e"));
    // The first two code units make one whole letter.
    const QString one = letters.text().left(2);
    // The least width must hold the whole letter's advance, not half of a surrogate pair.
    EXPECT_GE(letters.minimumSizeHint().width(), letters.fontMetrics().horizontalAdvance(one));
}

TEST_F(ControlsTest, LongCheckboxLabelWrapsWithTheBoxCentred)
{
    Appearance::apply(false);
    QWidget window;
    window.setFixedWidth(220);
    auto* layout = new QVBoxLayout(&window);
    // A long hint text that needs several lines at this width.
    auto* box =
        new FluentCheckbox(QString::fromUtf8(hints::options::kCommandSendsControl.data()), &window);
    layout->addWidget(box);
    // totalHeightForWidth lets the window's height fit the wrapped label at 220 px.
    window.resize(220, layout->totalHeightForWidth(220));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LE(box->width(), 220);
    // More than two font lines tall, so the label has really wrapped.
    EXPECT_GT(box->height(), 2 * QFontMetrics(box->font()).height());
    EXPECT_EQ(box->boxRect().size(), QSize(20, 20));
    // The box is centred in the row's height to within a pixel.
    EXPECT_NEAR(box->boxRect().center().y(), box->height() / 2.0, 1.0);
    // The box is drawn where it is said to be.
    const QImage picture = box->grab().toImage();
    // The box's middle shows the white light-mode surface.
    EXPECT_TRUE(near(picture.pixelColor(box->boxRect().topLeft() + QPoint(10, 10)), RGB::white));
    // On the box's centre row, x = 0 is the box's left border, grey(102), which is 0.4 in each
    // channel.
    EXPECT_TRUE(near(picture.pixelColor(0, box->boxRect().center().y()), grey(102)));
    // Near the top, x = 0 is not border. This shows the box sits centred rather than at the top.
    EXPECT_FALSE(near(picture.pixelColor(0, 2), grey(102)));
}

TEST_F(ControlsTest, TextFieldFocusRingAndSecureMode)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        const Palette palette{dark};
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* name = new FluentTextField(QStringLiteral("Name"), QStringLiteral("Name"), &window);
        // Asks for focus when shown, so the name field takes it rather than the password field.
        name->setInitiallyFocused(true);
        auto* password =
            new FluentTextField(QStringLiteral("Password"), QStringLiteral("Password"), &window);
        password->setSecure(true);
        // Fixes only the width. The field's height stays at 32.
        password->setFieldWidth(120);
        layout->addWidget(name);
        layout->addWidget(password);
        window.resize(400, 120);
        window.show();
        // Waits for activation, not just exposure, because focus goes to a widget only in the
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        EXPECT_EQ(name->height(), 32);
        EXPECT_EQ(password->size(), QSize(120, 32));
        EXPECT_GT(name->width(), 300);  // takes the width it is offered
        EXPECT_EQ(name->accessibleName(), QStringLiteral("Name"));
        ASSERT_TRUE(name->hasFocus());
        EXPECT_FALSE(password->hasFocus());

        const int w = name->width();
        QImage focused = name->grab().toImage();
        // Focused, the left edge and the bottom two rows (30 and 31) are accent and row 29 is
        // fill. This makes an underline 2 px thick.
        EXPECT_TRUE(near(focused.pixelColor(0, 16), theme::kAccent));
        EXPECT_TRUE(near(focused.pixelColor(w / 2, 31), theme::kAccent));
        EXPECT_TRUE(near(focused.pixelColor(w / 2, 30), theme::kAccent));
        EXPECT_TRUE(near(focused.pixelColor(w / 2, 29), ControlColors::textFieldFill(palette)));

        password->setFocus();
        // Lets the focus-out and focus-in events reach both fields before they are grabbed.
        QCoreApplication::processEvents();
        const QImage unfocused = name->grab().toImage();
        // Unfocused, the border is the surface mixed 40% toward the text. The underline shrinks to
        // the single bottom row, so row 30 is fill again.
        const RGB border = palette.surface().mixedToward(palette.text(), 0.4);
        EXPECT_TRUE(near(unfocused.pixelColor(0, 16), border));
        EXPECT_TRUE(near(unfocused.pixelColor(w / 2, 31), border));
        EXPECT_TRUE(near(unfocused.pixelColor(w / 2, 30), ControlColors::textFieldFill(palette)));
        EXPECT_TRUE(near(password->grab().toImage().pixelColor(0, 16), theme::kAccent));

        QTest::keyClicks(password, QStringLiteral("hunter2"));
        EXPECT_EQ(password->text(), QStringLiteral("hunter2"));
        // Secure mode masks the shown text while text() keeps what was typed.
        EXPECT_NE(password->displayText(), QStringLiteral("hunter2"));
        EXPECT_FALSE(password->displayText().contains(QLatin1Char('h')));
    }
}

TEST_F(ControlsTest, TextFieldWithoutInitialFocusWaits)
{
    Appearance::apply(false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Built without setInitiallyFocused, so it makes no request of its own.
    auto* first = new FluentTextField(QStringLiteral("A"), QString(), &window);
    auto* second = new FluentTextField(QStringLiteral("B"), QString(), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    first->setFocusPolicy(Qt::NoFocus);  // so Qt's own first focus goes elsewhere
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(first->hasFocus());
}

TEST_F(ControlsTest, CardCutsItsContentAlongTheCornersUnderItsBorder)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        const Palette palette{dark};
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        // The card is given the window as its parent before setContent takes the label.
        auto* card = new Card(16, &window);
        auto* content = new QLabel(&window);
        // Without this the label's palette colour would not be painted, and the red check could
        // not see the content.
        content->setAutoFillBackground(true);
        QPalette red = content->palette();
        red.setColor(QPalette::Window, Qt::red);
        content->setPalette(red);
        card->setContent(content);
        layout->addWidget(card);
        window.resize(200, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QImage picture = window.grab().toImage();
        const QPoint origin = card->geometry().topLeft();
        const int w = card->width();
        const int h = card->height();
        // The content fills the card; its corners are the window's colour.
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(w / 2, h / 2)), RGB{1, 0, 0}));
        // One pixel in from each corner is outside the card's curve, where the window background
        // shows through the clipped content.
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(1, 1)), palette.background()));
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(w - 2, h - 2)), palette.background()));
        // The border lies over the content's edge.
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(w / 2, 0)), palette.line()));
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(0, h / 2)), palette.line()));
        EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(w / 2, 1)), RGB{1, 0, 0}));
    }
}

TEST_F(ControlsTest, SectionTitleUsesTheSectionFont)
{
    Appearance::apply(true);
    // The bold tag is passed in but must be shown as plain text, not rendered.
    SectionTitle title(QStringLiteral("<b>General</b>"));
    EXPECT_EQ(title.font().pixelSize(), 15);
    EXPECT_EQ(title.font().weight(), QFont::DemiBold);
    // A top margin of 4 px sits above the title.
    EXPECT_EQ(title.contentsMargins().top(), 4);
    EXPECT_EQ(title.textFormat(), Qt::PlainText);
}

TEST_F(ControlsTest, ComputerGlyphColourAndPin)
{
    Appearance::apply(false);
    for (const bool active : {true, false}) {
        for (const bool pinned : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "active " << active << " pinned " << pinned);
            // A 40 px glyph sits in a 64×64 widget with a 12 px border all round, leaving room for
            // the pin.
            ComputerGlyph glyph(40, active, pinned);
            EXPECT_EQ(glyph.size(), QSize(64, 64));
            EXPECT_EQ(glyph.frame(), QRect(12, 12, 40, 40));
            // Rendering into a transparent ARGB image leaves undrawn pixels at alpha 0, which the
            // screen and pin checks rely on.
            QImage picture(glyph.size(), QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            glyph.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect frame = glyph.frame();
            // Active and inactive glyphs each use a single colour from ControlColors.
            const RGB colour = ControlColors::computerGlyph(active);
            // The monitor's left edge and its foot.
            const QPoint screenEdge(frame.left() + 5, frame.center().y() - 2);
            EXPECT_TRUE(near(picture.pixelColor(screenEdge), colour));
            const QPoint foot(frame.center().x(), frame.top() + 33);
            EXPECT_TRUE(near(picture.pixelColor(foot), colour));
            // Inside the screen nothing is drawn.
            EXPECT_EQ(picture.pixelColor(frame.center()).alpha(), 0);
            // The pin's head lies beyond the top-right corner.
            int pinPixels = 0;
            // With frame (12,12,40,40), frame.right() is 51. The scan covers x from 47 to 63 and y
            // from 0 to 15, the area around the top-right corner.
            for (int y = 0; y < frame.top() + 4; ++y) {
                for (int x = frame.right() - 4; x < picture.width(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    // Only fully opaque pixels count, so anti-aliased edges of the monitor or pin
                    // are skipped.
                    if (pixel.alpha() == 255) {
                        EXPECT_TRUE(near(pixel, colour));
                        ++pinPixels;
                    }
                }
            }
            // More than 20 opaque pixels there means a pin was drawn. A failure prints the count.
            EXPECT_EQ(pinPixels > 20, pinned) << pinPixels;
        }
    }
}

// A dialog built the way every dialog of the program is.
struct SampleDialog
{
    // Owns every widget below through Qt's parent chain. The raw pointers are for reading geometry
    // only.
    QDialog dialog;
    DialogLayout* layout = nullptr;
    FluentTextField* field = nullptr;
    FluentButton* cancel = nullptr;
    FluentButton* connect = nullptr;

    explicit SampleDialog(int contentWidth)
    {
        auto* outer = new QVBoxLayout(&dialog);
        outer->setContentsMargins(0, 0, 0, 0);
        // SetFixedSize makes the dialog take exactly its layout's size hint.
        outer->setSizeConstraint(QLayout::SetFixedSize);
        layout = new DialogLayout(&dialog);
        outer->addWidget(layout);
        field = new FluentTextField(QStringLiteral("Address"), QString());
        // The content width the layout tests vary.
        field->setFieldWidth(contentWidth);
        field->setInitiallyFocused(true);
        layout->addContent(field);
        cancel = new FluentButton(QStringLiteral("Cancel"));
        cancel->setMinWidth(88);
        connect = new FluentButton(QStringLiteral("Connect"));
        connect->setMinWidth(88);
        connect->setAccent(true);
        layout->addButton(cancel);
        // The true marks connect as the button Return fires from the field, as the Return test
        // below shows.
        layout->addButton(connect, true);
    }
};

TEST_F(ControlsTest, DialogLayoutKeepsItsMinimumAndPutsButtonsAtTheRight)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        const Palette palette{dark};
        for (const int contentWidth : {200, 320, 400}) {
            SCOPED_TRACE(contentWidth);
            SampleDialog sample(contentWidth);
            sample.dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sample.dialog));
            QWidget& layout = *sample.layout;
            // The layout is never narrower than 340 and otherwise adds 20 px each side. Content
            // widths 200, 320 and 400 give 340, 360 and 440.
            EXPECT_EQ(layout.width(), std::max(340, contentWidth + 40));
            EXPECT_EQ(sample.field->geometry().topLeft(), QPoint(20, 18));
            // right() is the last pixel, left + width − 1. Width − 21 therefore leaves a 20 px gap
            // at the right.
            EXPECT_EQ(sample.connect->geometry().right(), layout.width() - 21);
            // Likewise, an 18 px gap below the buttons.
            EXPECT_EQ(sample.connect->geometry().bottom(), layout.height() - 19);
            // The −1 turns the last-pixel difference into the gap between them: 16 px.
            EXPECT_EQ(sample.connect->geometry().top() - sample.field->geometry().bottom() - 1, 16);
            EXPECT_EQ(sample.connect->geometry().left() - sample.cancel->geometry().right() - 1, 8);
            EXPECT_EQ(sample.cancel->width(), 88);
            const QImage picture = layout.grab().toImage();
            // The area near the bottom-left corner, left of the buttons, is painted in the
            // palette's background.
            EXPECT_TRUE(near(picture.pixelColor(5, layout.height() - 5), palette.background()));
            // The palette found for the layout is the one the appearance set.
            EXPECT_EQ(Appearance::paletteOf(layout), palette);
        }
    }
}

// Return fires the default button once from the field; a button that has
// the focus answers Return itself, as on the desktop.
TEST_F(ControlsTest, ReturnInADialogFiresTheDefaultOrTheFocusedButtonOnce)
{
    Appearance::apply(false);
    SampleDialog sample(320);
    // Spies count each click, so a key that fired twice would fail.
    QSignalSpy connects(sample.connect, &QPushButton::clicked);
    QSignalSpy cancels(sample.cancel, &QPushButton::clicked);
    sample.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sample.dialog));
    // The field took the initial focus, so the first Return starts from it.
    ASSERT_TRUE(sample.field->hasFocus());

    // Return in the field fires the default button exactly once.
    QTest::keyClick(sample.field, Qt::Key_Return);
    EXPECT_EQ(connects.count(), 1);
    // With the focus on the other button Return and Enter press that one.
    sample.cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sample.cancel, Qt::Key_Return);
    EXPECT_EQ(cancels.count(), 1);
    // Keypad Enter carries KeypadModifier, as a real keypad key would.
    QTest::keyClick(sample.cancel, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(cancels.count(), 2);
    EXPECT_EQ(connects.count(), 1);
    // Space presses the focused button, as always.
    QTest::keyClick(sample.cancel, Qt::Key_Space);
    EXPECT_EQ(cancels.count(), 3);
    EXPECT_EQ(connects.count(), 1);
    // Back in the field, Return is the default's again.
    sample.field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sample.field, Qt::Key_Return);
    EXPECT_EQ(connects.count(), 2);
    EXPECT_EQ(cancels.count(), 3);
}

// Hint tests change the shared switch, so this fixture restores it as well as the appearance.
class HintsTest : public ControlsTest
{
protected:
    // Reinstalls the switch as on after each hint test.
    ~HintsTest() override { HintSwitch::install(true); }

    // Asks the widget for its tool tip as the pointer resting on it would.
    static bool tipShows(QWidget& widget)
    {
        // Clears any tip from an earlier ask so a stale one cannot pass the check below.
        QToolTip::hideText();
        // Qt lets a hidden tip fade out first.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, test::kWaitBudgetMs)) {
            ADD_FAILURE() << "the last tip did not go";
        }
        // A tool-tip event at (2,2) inside the widget, with the matching global position, is what
        // the pointer resting there would send.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&widget, &help);
        // True only when a tip is shown and its text is this widget's hint in its wrapped form.
        return QToolTip::isVisible() &&
               QToolTip::text() == HintSwitch::wrappedTip(widget.toolTip());
    }
};

TEST_F(HintsTest, SwitchAndPreviewDecideWhetherAHintShows)
{
    Appearance::apply(false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* settings = new QWidget(&window);
    auto* inner = new QVBoxLayout(settings);
    auto* option = new FluentCheckbox(QStringLiteral("Show hover hints"), settings);
    inner->addWidget(option);
    auto* connect = new FluentButton(QStringLiteral("Connect"), &window);
    layout->addWidget(settings);
    layout->addWidget(connect);
    // The hint is set on the option inside the settings container, so a preview on the container
    // can reach it.
    HintSwitch::setHint(*option, hints::options::kShowTooltips);
    HintSwitch::setHint(*connect, hints::main::kConnect);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Setting a hint also sets the widget's own tool tip to the hint text.
    EXPECT_EQ(connect->toolTip().toStdString(), hints::main::kConnect);

    // Installs the switch as off, so no hint shows yet.
    HintSwitch::install(false);
    EXPECT_FALSE(tipShows(*connect));
    EXPECT_FALSE(tipShows(*option));
    // A preview of true on the container shows the hints inside it even while the switch is off.
    // The connect button, outside it, stays hidden.
    HintSwitch::setPreview(*settings, true);
    EXPECT_TRUE(tipShows(*option));
    EXPECT_FALSE(tipShows(*connect));

    // Switching on shows every hint at once, except under a preview of false.
    HintSwitch::shared().setEnabled(true);
    EXPECT_TRUE(tipShows(*connect));
    HintSwitch::setPreview(*settings, false);
    EXPECT_FALSE(tipShows(*option));
    // Clearing the preview hands the option back to the switch, which is now on.
    HintSwitch::setPreview(*settings, std::nullopt);
    EXPECT_TRUE(tipShows(*option));

    // A hint on show goes when the switch goes off.
    ASSERT_TRUE(tipShows(*connect));
    HintSwitch::shared().setEnabled(false);
    // Turning the switch off hides the tip already on screen.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, test::kWaitBudgetMs));
    // The tool-tip text itself is kept while the hint is hidden.
    EXPECT_EQ(connect->toolTip().toStdString(), hints::main::kConnect);
}

TEST_F(HintsTest, MenuHintsFollowTheSwitchAndWrap)
{
    Appearance::apply(false);
    QWidget window;
    QMenu menu(&window);
    // Without this, QMenu shows no action tool tips at all.
    menu.setToolTipsVisible(true);
    QAction* lock = menu.addAction(QStringLiteral("Lock"));
    lock->setToolTip(QString::fromUtf8(hints::keys::kLock.data(),
                                       static_cast<qsizetype>(hints::keys::kLock.size())));
    menu.addAction(QStringLiteral("Ctrl+Alt+Del"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Hides any tip, waits for it to go, then sends a tool-tip event at the centre of the chosen
    // action. Returns the shown text, or an empty string if nothing shows.
    const auto ask = [&menu](int index) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, test::kWaitBudgetMs));
        const QPoint at = menu.actionGeometry(menu.actions().at(index)).center();
        QHelpEvent help(QEvent::ToolTip, at, menu.mapToGlobal(at));
        QApplication::sendEvent(&menu, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    HintSwitch::install(true);
    EXPECT_EQ(ask(0), HintSwitch::wrappedTip(lock->toolTip()));
    // The lock hint is long enough to wrap onto more than one line.
    EXPECT_TRUE(ask(0).contains(QLatin1Char('\n')));
    EXPECT_EQ(ask(1), QString());  // no hint of its own: nothing, as Qt does
    HintSwitch::shared().setEnabled(false);
    // With the switch off, the menu shows no hint even though the action keeps its tool tip.
    EXPECT_EQ(ask(0), QString());
    menu.close();
}

TEST(HintTip, LongHintsShowAsShortLines)
{
    // A 70-letter word, expected whole on a line of its own rather than cut.
    const QString longWord(70, QLatin1Char('x'));
    struct Case
    {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("Don't connect."), QStringLiteral("Don't connect.")},
        {QString::fromUtf8(hints::main::kConnect.data(), hints::main::kConnect.size()),
         QStringLiteral("Connect to the computer chosen in the list (a double-click\n"
                        "or Return does the same). One that is off or asleep is woken\n"
                        "up first.")},
        {QStringLiteral("a ") + longWord + QStringLiteral(" b"),
         QStringLiteral("a\n") + longWord + QStringLiteral("\nb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString shown = HintSwitch::wrappedTip(c.text);
        EXPECT_EQ(shown, c.shown);
        // Turning the newlines back into spaces gives the input again. Wrapping only swaps spaces
        // for line breaks.
        EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), c.text);
    }
    // Every hint the program defines must wrap to lines no longer than kTipLineLength. A failure
    // names the hint's key.
    for (const hints::Hint& hint : hints::kAll) {
        const QString text =
            QString::fromUtf8(hint.text.data(), static_cast<qsizetype>(hint.text.size()));
        for (const QString& line : HintSwitch::wrappedTip(text).split(QLatin1Char('\n'))) {
            EXPECT_LE(line.size(), HintSwitch::kTipLineLength) << hint.key;
        }
    }
}

}  // namespace
}  // namespace app
