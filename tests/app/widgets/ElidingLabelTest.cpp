// The label that cuts its one line of text: drawn cut, it is drawn as QLabel
// would draw what fits, frame, margin, indent and alignment kept; its least
// width follows its text and font, by the rule the cutting button keeps; a
// rich text stays QLabel's.

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "app/Theme/ElidingButton.hpp"
#include "app/Theme/ElidingLabel.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"

#include "tests/app/widgets/ScaledChild.hpp"

namespace app {
namespace {

const QString kLong = QStringLiteral("Computers on your network");
const QChar kEllipsis(u'\u2026');

// The tool tip a person gets resting the pointer on the middle of `label`.
QString tipOf(QLabel& label)
{
    QToolTip::hideText();
    const QPoint at = label.rect().center();
    QHelpEvent help(QEvent::ToolTip, at, label.mapToGlobal(at));
    QApplication::sendEvent(&label, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Gives `label` a frame, margin, indent and alignment.
struct Dress
{
    const char* name;
    QFrame::Shape frame;
    int margin;
    int indent;
    Qt::Alignment alignment;
};

void dress(QLabel& label, const Dress& with)
{
    label.setFrameShape(with.frame);
    label.setMargin(with.margin);
    label.setIndent(with.indent);
    label.setAlignment(with.alignment);
    label.setContentsMargins(2, 4, 3, 1);
}

TEST(ElidingLabel, CutItIsDrawnAsQLabelDrawsWhatFits)
{
    // Hover hints off: the whole text shows all the same.
    HintSwitch::install(false);
    const Dress dresses[] = {
        {"plain", QFrame::NoFrame, 0, -1, Qt::AlignLeft | Qt::AlignVCenter},
        {"boxed, its own indent", QFrame::Box, 0, -1, Qt::AlignLeft | Qt::AlignVCenter},
        {"panel, margin and indent", QFrame::Panel, 3, 9, Qt::AlignLeft | Qt::AlignTop},
        {"at the right", QFrame::Box, 2, 5, Qt::AlignRight | Qt::AlignBottom},
        {"centred", QFrame::NoFrame, 1, -1, Qt::AlignCenter},
    };
    for (const Dress& with : dresses) {
        SCOPED_TRACE(with.name);
        ElidingLabel label(kLong);
        dress(label, with);
        const QSize whole = label.sizeHint();
        label.resize(whole);
        EXPECT_FALSE(label.elided());
        EXPECT_EQ(label.shownText(), kLong);
        EXPECT_TRUE(tipOf(label).isEmpty()) << "a whole text needs no tool tip";

        label.resize(whole.width() / 2, whole.height() + 6);
        ASSERT_TRUE(label.elided());
        const QString shown = label.shownText();
        EXPECT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
        EXPECT_TRUE(kLong.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GT(shown.size(), 2) << "half the width holds more than a letter";
        // A QLabel of the same dress showing the cut text draws every pixel
        // alike: frame, margins, indent and where the text stands.
        QLabel same(shown);
        dress(same, with);
        same.resize(label.size());
        EXPECT_EQ(label.grab().toImage(), same.grab().toImage());
        EXPECT_TRUE(tipOf(label).contains(kLong));
        // Text, size hint and accessible text stay the whole text's.
        EXPECT_EQ(label.text(), kLong);
        EXPECT_EQ(label.sizeHint(), whole);
    }
    HintSwitch::install(true);
}

TEST(ElidingLabel, ItsLeastWidthFollowsItsTextAndFontAsTheCuttingButtonsDoes)
{
    ElidingLabel label;
    label.setContentsMargins(3, 0, 5, 0);
    const struct
    {
        const char* text;
        int pixels;
    } cases[] = {
        {"Connect to address\u2026", 13}, {"Settings\u2026", 13}, {"Wake", 22}, {"About", 9}};
    int last = -1;
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        label.setText(text);
        QFont font = label.font();
        font.setPixelSize(c.pixels);
        label.setFont(font);
        const int least = label.minimumSizeHint().width();
        EXPECT_NE(least, last) << "the least width kept an earlier text's or font's";
        last = least;

        ElidingButton button(text, {});
        button.setFont(font);
        EXPECT_EQ(least - 3 - 5, button.minimumSizeHint().width() - 2 * FluentButton::kPadding);

        // At its least it shows the first letter and the ellipsis.
        label.resize(least, label.sizeHint().height());
        EXPECT_EQ(label.shownText(), text.left(1) + kEllipsis);
    }
    // A text narrower than its first letter and the ellipsis is never cut.
    label.setText(QStringLiteral("i"));
    EXPECT_EQ(label.minimumSizeHint().width(), label.sizeHint().width());
}

TEST(ElidingLabel, ARichTextIsQLabelsToDrawWhole)
{
    ElidingLabel label;
    label.setTextFormat(Qt::RichText);
    label.setText(QStringLiteral("<b>") + kLong + QStringLiteral("</b>"));
    QLabel same(label.text());
    same.setTextFormat(Qt::RichText);
    EXPECT_EQ(label.minimumSizeHint(), same.minimumSizeHint());
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    EXPECT_FALSE(label.elided());
    EXPECT_EQ(label.shownText(), label.text());
}

// At a fractional scale a text's width has a fraction of a point, which
// whole points round away: a label as wide as the text's width rounded down
// is narrower than the text, and cuts it with "…" rather than clip its last
// letter at its edge; as wide as the width rounded up, it shows it whole.
// (It compared whole points: such a text was drawn uncut and clipped.)
void expectCutWhenAFractionTooNarrow()
{
    ElidingLabel label;
    const QFontMetricsF exact(label.font());
    int tried = 0;
    for (int length = 2; length <= kLong.size() && tried < 3; ++length) {
        const QString text = kLong.left(length);
        const qreal wide = exact.horizontalAdvance(text);
        if (wide - std::floor(wide) < 0.01) {
            continue;
        }
        SCOPED_TRACE(text.toStdString() + ", " + std::to_string(wide) + " points");
        ++tried;
        label.setText(text);
        label.resize(static_cast<int>(std::floor(wide)), label.sizeHint().height());
        EXPECT_TRUE(label.elided());
        EXPECT_TRUE(label.shownText().endsWith(kEllipsis)) << label.shownText().toStdString();
        label.resize(static_cast<int>(std::ceil(wide)), label.sizeHint().height());
        EXPECT_FALSE(label.elided());
        EXPECT_EQ(label.shownText(), text);
    }
    EXPECT_GT(tried, 0) << "no text with a fraction of a point at this scale";
}

TEST(ElidingLabel, ATextAFractionTooWideIsCut)
{
    test::runScaled("ElidingLabel.DISABLED_ATextAFractionTooWideIsCutAtScale1_5", "1.5");
}

TEST(ElidingLabel, DISABLED_ATextAFractionTooWideIsCutAtScale1_5)
{
    if (!test::beginChild()) {
        return;
    }
    expectCutWhenAFractionTooNarrow();
}

}  // namespace
}  // namespace app
