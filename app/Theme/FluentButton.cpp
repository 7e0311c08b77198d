#include "app/Theme/FluentButton.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

FluentButton::FluentButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAutoDefault(false);
    setFont(Appearance::font(theme::kBody));
    // Repainted as the pointer comes and goes; state() asks underMouse().
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void FluentButton::setAccent(bool accent)
{
    m_accent = accent;
    update();
}

void FluentButton::setCompact(bool compact)
{
    m_compact = compact;
    restyle();
}

void FluentButton::setMinWidth(int width)
{
    m_minWidth = width;
    restyle();
}

void FluentButton::setSurface(std::optional<RGB> surface)
{
    m_surface = surface;
    update();
}

void FluentButton::setInert(bool inert)
{
    if (inert == m_inert) {
        return;
    }
    m_inert = inert;
    // A press begun before it went inert ends without a click.
    setDown(false);
    update();
}

ControlState FluentButton::state() const
{
    const bool enabled = isEnabled() && !m_inert;
    return {enabled, enabled && underMouse(), enabled && isDown()};
}

ButtonColors FluentButton::colors() const
{
    return ControlColors::fluentButton(Appearance::paletteOf(*this), m_accent, m_surface, state());
}

QSize FluentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padding = m_compact ? kCompactPadding : kPadding;
    const QSize label = metrics.size(Qt::TextShowMnemonic, text());
    const int height = std::max(m_compact ? kCompactHeight : kHeight, label.height());
    return {std::max(m_minWidth, label.width() + 2 * padding), height};
}

QSize FluentButton::minimumSizeHint() const { return sizeHint(); }

void FluentButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const ButtonColors colours = colors();
    paintControlFrame(painter, rect(), kRadius, colours.fill, colours.border);
    if (hasFocus() && m_keyboardFocus) {
        paintFocusRing(painter, rect(), kRadius, colours.text);
    }
    painter.setPen(Appearance::color(colours.text));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void FluentButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QPushButton::changeEvent(event);
}

void FluentButton::takeFocus()
{
    setFocus(Qt::OtherFocusReason);
    m_keyboardFocus = true;
    update();
}

void FluentButton::focusInEvent(QFocusEvent* event)
{
    // The focus a program moves here (Cancel coming in Connect's place, a
    // dialog's default button) is marked as one the keyboard moved: the
    // person did not choose where it went and must see it. Only a click
    // leaves a button unmarked.
    if (const auto marks = marksFocus(*this, event->reason())) {
        m_keyboardFocus = *marks;
    }
    QPushButton::focusInEvent(event);
}

bool FluentButton::event(QEvent* event)
{
    // Its mnemonic, or a shortcut set on it.
    if (m_inert && event->type() == QEvent::Shortcut) {
        return true;
    }
    return QPushButton::event(event);
}

void FluentButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses a button as much as Return does; the keys go on to the
    // controls around it, as they would around a button turned off.
    if (m_inert && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select ||
                    event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    // The modifiers the dialog's own Return accepts.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool enter =
        (event->key() == Qt::Key_Return && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier);
    if (enter) {
        // Once per press, as Space: the button may hand its place to another
        // (Connect to Cancel), which a repeat would press.
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool FluentButton::hitButton(const QPoint& position) const
{
    return !m_inert && rect().contains(position);
}

void FluentButton::restyle()
{
    updateGeometry();
    update();
}

}  // namespace app
