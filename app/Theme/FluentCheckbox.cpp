/*
 * Draws a QCheckBox of its own: a box at the left, centred in the row's height, a white checkmark
 * in it while checked, and a word-wrapped label starting after the box and its spacing. state()
 * feeds colors(), which paintEvent reads on each paint. The size hints give the label on one line,
 * its longest word, or, through heightForWidth, the height its wrapped lines need in a given
 * width. focusInEvent decides through marksFocus whether paintEvent draws the focus ring around
 * the label.
 */
#include "app/Theme/FluentCheckbox.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <algorithm>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

constexpr qreal kRadius = 3;
constexpr qreal kCheckmarkWidth = 1.6;
constexpr int kLabelFlags = Qt::TextWordWrap | Qt::TextShowMnemonic;
// The label starts at 28 px: the 20 px box plus the 8 px gap.
constexpr int kLabelStart = FluentCheckbox::kBox + FluentCheckbox::kSpacing;

}  // namespace

FluentCheckbox::FluentCheckbox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setFont(Appearance::font(theme::kBody));
    // Repainted as the pointer comes and goes; state() asks underMouse().
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without the height-for-width flag a layout would not ask heightForWidth, and a wrapped label
    // would get only one line's height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ControlState FluentCheckbox::state() const
{
    const bool enabled = isEnabled();
    return {enabled, enabled && underMouse(), enabled && isDown()};
}

CheckboxColors FluentCheckbox::colors() const
{
    return ControlColors::checkbox(Appearance::paletteOf(*this), isChecked(), state());
}

// The box is centred in the row: a 28 px row puts it at y 4, a 60 px row at y 20.
QRect FluentCheckbox::boxRect() const { return {0, (height() - kBox) / 2, kBox, kBox}; }

QRect FluentCheckbox::labelRect() const { return rect().adjusted(kLabelStart, 0, 0, 0); }

QPainterPath FluentCheckbox::checkmark(const QRectF& box)
{
    // The path is drawn in a 20 px grid and scaled per axis: in a 40 x 40 box the first point
    // (5.5, 10.5) lands at (11, 21) from its top left.
    const qreal sx = box.width() / kBox;
    const qreal sy = box.height() / kBox;
    QPainterPath path(box.topLeft() + QPointF(5.5 * sx, 10.5 * sy));
    path.lineTo(box.topLeft() + QPointF(8.5 * sx, 13.5 * sy));
    path.lineTo(box.topLeft() + QPointF(14.5 * sx, 7.0 * sy));
    return path;
}

QSize FluentCheckbox::sizeHint() const
{
    const QSize label = QFontMetrics(font()).size(Qt::TextShowMnemonic, text());
    return {kLabelStart + label.width(), std::max(kMinHeight, label.height())};
}

QSize FluentCheckbox::minimumSizeHint() const
{
    // Narrow enough to wrap at every space, never narrower than the longest
    // word.
    const QFontMetrics metrics(font());
    int widest = 0;
    // Empty text splits into one empty word of width 0, leaving the least width at 28, the box and
    // its gap.
    for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")))) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    return {kLabelStart + widest, kMinHeight};
}

bool FluentCheckbox::hasHeightForWidth() const { return true; }

int FluentCheckbox::heightForWidth(int width) const
{
    // The bound is tall so the wrapped height is never cut; max(1, …) keeps the text width
    // positive when the offered width is under 28.
    const QRect bounds(0, 0, std::max(1, width - kLabelStart), 100000);
    const int label = QFontMetrics(font()).boundingRect(bounds, kLabelFlags, text()).height();
    return std::max(kMinHeight, label);
}

void FluentCheckbox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    const CheckboxColors colours = colors();
    const QRectF box = boxRect();
    paintControlFrame(painter, box, kRadius, colours.fill, colours.border);
    if (isChecked()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, kCheckmarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(checkmark(box));
        painter.restore();
    }
    if (hasFocus() && m_keyboardFocus) {
        // Around the label: the box has no room around it in the row.
        const QRect text = painter.fontMetrics().boundingRect(
            labelRect(), Qt::AlignLeft | Qt::AlignVCenter | kLabelFlags, this->text());
        // The ring lies 3 px outside the label's drawn text, cut to the widget so it is not
        // clipped at a side the label reaches.
        paintFocusRing(painter, QRectF(text.adjusted(-3, -3, 3, 3)).intersected(rect()), kRadius,
                       theme::kAccent);
    }
    painter.setPen(Appearance::color(colours.label));
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | kLabelFlags, text());
}

void FluentCheckbox::focusInEvent(QFocusEvent* event)
{
    // As a button marks it: the focus a page switch or the program moves
    // here is marked too, for Space then changes the option.
    if (const auto marks = marksFocus(*this, event->reason())) {
        // An empty answer keeps the mark the checkbox had, as when the focus returns from a menu.
        m_keyboardFocus = *marks;
    }
    QCheckBox::focusInEvent(event);
}

// Any point in the widget toggles it, the label included, not just the box.
bool FluentCheckbox::hitButton(const QPoint& position) const { return rect().contains(position); }

}  // namespace app
