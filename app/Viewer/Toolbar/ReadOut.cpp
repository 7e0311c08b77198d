/*
 * Draws one line of text cut to the widget's width, keeping the figures around a named span whole
 * by cutting the name first. setText and setTip store their values and refresh the tool tip, which
 * shows the whole text only while shownText differs from it. Resizing refreshes it too, since the
 * cut depends on the width.
 */
#include "app/Viewer/Toolbar/ReadOut.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/PeerText.hpp"

namespace app {

ReadOut::ReadOut(QWidget* parent) : QWidget(parent) { setFont(Appearance::font(theme::kBody)); }

void ReadOut::setText(const QString& text, int nameStart, int nameLength)
{
    // A name that does not lie within the text is none.
    if (nameLength <= 0 || nameStart < 0 || nameStart + nameLength > text.size()) {
        nameStart = 0;
        nameLength = 0;
    }
    // An unchanged text and span skip the accessible name, the tip and the repaint.
    if (text != m_text || nameStart != m_nameStart || nameLength != m_nameLength) {
        m_text = text;
        m_nameStart = nameStart;
        m_nameLength = nameLength;
        setAccessibleName(text);
        updateTip();
        update();
    }
}

void ReadOut::setTip(const QString& tip)
{
    if (tip != m_tip) {
        m_tip = tip;
        updateTip();
    }
}

void ReadOut::updateTip()
{
    const bool cut = shownText() != m_text;
    // A tip of its own wins; otherwise the whole text is the tip only while it is cut, and an
    // empty tip is set while it fits.
    PeerText::setToolTip(*this, !m_tip.isEmpty() ? m_tip : cut ? m_text : QString());
}

void ReadOut::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTip();
}

void ReadOut::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ReadOut::setUnderline(bool underline)
{
    QFont shown = font();
    shown.setUnderline(underline);
    setFont(shown);
}

void ReadOut::setLink(std::function<void()> onClick)
{
    m_onClick = std::move(onClick);
    if (m_onClick) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

int ReadOut::wantedWidth() const
{
    // One pixel beyond the text's advance; an empty text wants no width.
    return m_text.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(m_text) + 1;
}

QString ReadOut::shownText() const
{
    const QFontMetrics metrics(font());
    const int room = width();
    if (m_nameLength == 0 || metrics.horizontalAdvance(m_text) <= room) {
        return metrics.elidedText(m_text, Qt::ElideRight, room);
    }
    // The name cut in its middle, down to the ellipsis alone; with no room
    // even for that, the line goes on without it ("Sending (2 of 3) · …").
    const QString head = m_text.left(m_nameStart);
    const QString tail = m_text.mid(m_nameStart + m_nameLength);
    // The width left for the name once head and tail are whole; it may be negative, and elidedText
    // then gives an empty name.
    const int nameRoom = room - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    const QString name =
        metrics.elidedText(m_text.mid(m_nameStart, m_nameLength), Qt::ElideMiddle, nameRoom);
    if (!name.isEmpty()) {
        return head + name + tail;
    }
    QString without = head;
    // Spaces just before the dropped name go with it, so the head does not leave a gap before the
    // tail.
    while (!without.isEmpty() && without.back().isSpace()) {
        without.chop(1);
    }
    return metrics.elidedText(without + tail, Qt::ElideRight, room);
}

void ReadOut::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

void ReadOut::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the widget clicks, so moving off before letting go does
    // nothing.
    if (m_onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        m_onClick();
    }
}

}  // namespace app
