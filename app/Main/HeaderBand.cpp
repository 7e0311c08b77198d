/*
 * Paints the main window's top band and shows its cut texts whole. setName and setStatus store the
 * texts and repaint only when the text changes. paintEvent and cut both use textWidth, so a text
 * is cut by the same width that is used when a tool tip is chosen.
 */
#include "app/Main/HeaderBand.hpp"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "app/Theme/AppResources.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// Draws `text` on one line in `box`, centred vertically at its leading edge,
// cut at the end when it is too long.
void drawLine(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
              const QColor& colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

HeaderBand::HeaderBand(QWidget* parent) : QWidget(parent), m_logo(AppResources::logo())
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The whole texts of a narrow band are status texts, not hover hints.
    HintSwitch::setPreview(*this, true);
}

int HeaderBand::textWidth() const
{
    // The right inset and the logo column, inset and spacing included, are taken off; for a width
    // of 400 that leaves 400 - 18 - (18 + 48 + 12) = 304, and never less than 0.
    return std::max(0, width() - kInsetH - (kInsetH + kLogoSize + kSpacing));
}

bool HeaderBand::cut() const
{
    const int room = textWidth();
    // Each text is measured in the font it is drawn in.
    return QFontMetrics(Appearance::font(theme::kTitle)).horizontalAdvance(m_name) > room ||
           QFontMetrics(Appearance::font(theme::kBody)).horizontalAdvance(m_status) > room;
}

bool HeaderBand::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    // Cut to a narrow window, the name and the status show whole.
    if (cut()) {
        // The two lines are joined by a newline and escaped, so they show as plain text.
        QToolTip::showText(
            static_cast<QHelpEvent*>(event)->globalPos(),
            Qt::convertFromPlainText(m_name + QLatin1Char('\n') + m_status, Qt::WhiteSpaceNoWrap),
            this);
    } else {
        QToolTip::hideText();
    }
    // The tool tip is handled here in both cases, so QWidget never shows a tool tip of its own.
    return true;
}

void HeaderBand::setName(const QString& name)
{
    if (name != m_name) {
        m_name = name;
        // The name is also what assistive tools read for the band.
        setAccessibleName(m_name);
        update();
    }
}

void HeaderBand::setStatus(const QString& status)
{
    if (status != m_status) {
        m_status = status;
        setAccessibleDescription(m_status);
        update();
    }
}

void HeaderBand::setLogo(const QImage& logo)
{
    m_logo = logo;
    update();
}

QSize HeaderBand::sizeHint() const { return {kInsetH * 2 + kLogoSize, kHeight}; }

QSize HeaderBand::minimumSizeHint() const { return {0, kHeight}; }

void HeaderBand::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::color(theme::kHeader));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // (76 - 48) / 2 = 14, which centres the logo vertically.
    const int logoTop = (kHeight - kLogoSize) / 2;
    if (!m_logo.isNull()) {
        painter.drawImage(QRect(kInsetH, logoTop, kLogoSize, kLogoSize), m_logo);
    }
    const int textLeft = kInsetH + kLogoSize + kSpacing;
    // (76 - 28 - 20) / 2 = 14 puts the two text lines in the middle of the band.
    const int textTop = (kHeight - kNameHeight - kStatusHeight) / 2;
    drawLine(painter, QRect(textLeft, textTop, textWidth(), kNameHeight), m_name,
             Appearance::font(theme::kTitle), Appearance::color(RGB::white));
    drawLine(painter, QRect(textLeft, textTop + kNameHeight, textWidth(), kStatusHeight), m_status,
             Appearance::font(theme::kBody), Appearance::color(theme::kHeaderLight));
}

}  // namespace app
