#include "app/Viewer/Toolbar/ReadOut.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/PeerText.hpp"

namespace app {

ReadOut::ReadOut(QWidget* parent) : QWidget(parent) { setFont(Appearance::font(theme::kBody)); }

void ReadOut::setText(const QString& text)
{
    if (text != m_text) {
        m_text = text;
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
    return m_text.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(m_text) + 1;
}

QString ReadOut::shownText() const
{
    return QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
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
    if (m_onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        m_onClick();
    }
}

}  // namespace app
