#include "app/Theme/WrappingLabel.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace app {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    // A line break in the text is a line break in the layout.
    QString text = this->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A pixel to spare: a letter's ink may reach a little past its
        // advance, and a word broken to fill a line would touch the edge.
        line.setLineWidth(std::max<qreal>(1, width - 1));
        if (height > 0) {
            height += leading;
        }
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    const qreal height = layOut(layout, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width holds the text, a letter a line at the least.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QChar letter : text()) {
        widest = std::max(widest, metrics.horizontalAdvance(letter));
    }
    const QMargins margins = contentsMargins();
    // With the pixel a line keeps to spare.
    const int width = widest + 1 + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

void WrappingLabel::paintEvent(QPaintEvent* /*event*/)
{
    const QRect box = contentsRect();
    QTextLayout layout;
    const qreal height = layOut(layout, box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter) {
        top += (box.height() - height) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += box.height() - height;
    }
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

}  // namespace app
