#include "app/Theme/WrappingLabel.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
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

QMargins WrappingLabel::beside() const
{
    // contentsMargins() holds the frame's width too.
    const int margin = this->margin();
    return contentsMargins() + QMargins(margin, margin, margin, margin);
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
    const QMargins margins = beside();
    QTextLayout layout;
    const qreal height = layOut(layout, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width holds the text, a letter a line at the least; a letter is
    // what a person reads as one (a surrogate pair, a letter and its
    // accents), never broken.
    const QFontMetrics metrics(font());
    const QString text = this->text();
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    int widest = 0;
    for (qsizetype start = 0, end = letters.toNextBoundary(); end >= 0;
         start = end, end = letters.toNextBoundary()) {
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start)));
    }
    const QMargins margins = beside();
    // With the pixel a line keeps to spare. Its height is that of the text
    // unbroken, as a word-wrapped QLabel's: a letter a line would ask for a
    // line per letter, and a page that holds the label grew by a hundred
    // lines.
    return {widest + 1 + margins.left() + margins.right(), heightForWidth(QWIDGETSIZE_MAX)};
}

void WrappingLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = rect().marginsRemoved(beside());
    QTextLayout layout;
    const qreal height = layOut(layout, box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter) {
        top += (box.height() - height) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += box.height() - height;
    }
    // The palette's group follows the label: disabled, or in an inactive
    // window, inactive.
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

}  // namespace app
