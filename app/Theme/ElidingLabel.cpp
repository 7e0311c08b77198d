#include "app/Theme/ElidingLabel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "app/Theme/Elision.hpp"
#include "app/Theme/HintSwitch.hpp"

namespace app {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    // The whole text is a status text, not a hover hint.
    HintSwitch::setPreview(*this, true);
}

bool ElidingLabel::cuts() const
{
    const bool plain = textFormat() == Qt::PlainText ||
                       (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
    return plain && !wordWrap();
}

bool ElidingLabel::elided() const
{
    // Measured as exactly as the cut is: at a fractional scale a text a
    // fraction of a point wider than the box counts as a whole point less.
    return cuts() && QFontMetricsF(font()).horizontalAdvance(text()) > textBox().width();
}

QString ElidingLabel::shownText() const
{
    return elided() ? fontMetrics().elidedText(text(), Qt::ElideRight, textBox().width()) : text();
}

Qt::Alignment ElidingLabel::textAlignment() const
{
    return QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                   alignment());
}

QRect ElidingLabel::textBox() const
{
    const int margin = this->margin();
    QRect box = contentsRect().adjusted(margin, margin, -margin, -margin);
    // As QLabel indents: by the indent set, or inside a frame by half an x.
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0) {
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    }
    if (indent > 0) {
        const Qt::Alignment align = textAlignment();
        if (align & Qt::AlignLeft) {
            box.setLeft(box.left() + indent);
        }
        if (align & Qt::AlignRight) {
            box.setRight(box.right() - indent);
        }
        if (align & Qt::AlignTop) {
            box.setTop(box.top() + indent);
        }
        if (align & Qt::AlignBottom) {
            box.setBottom(box.bottom() - indent);
        }
    }
    return box;
}

QSize ElidingLabel::minimumSizeHint() const
{
    // QLabel's: the whole line.
    QSize least = QLabel::minimumSizeHint();
    if (cuts()) {
        // The frame, margins and indent beside the text box, the same at
        // any width.
        const int beside = width() - textBox().width();
        least.setWidth(std::min(least.width(), leastElidedWidth(fontMetrics(), text()) + beside));
    }
    return least;
}

bool ElidingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && elided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           Qt::convertFromPlainText(text(), Qt::WhiteSpaceNoWrap), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    if (!elided()) {
        QLabel::paintEvent(event);
        return;
    }
    // As QLabel draws a plain text, with what fits.
    QPainter painter(this);
    drawFrame(&painter);
    const int flags =
        static_cast<int>(textAlignment()) |
        (text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    style()->drawItemText(&painter, textBox(), flags, palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace app
