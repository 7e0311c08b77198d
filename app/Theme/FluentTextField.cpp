/*
 * A QLineEdit without its own frame that paints a rounded fill and border, and while focused an
 * accent underline, before QLineEdit paints its text, selection and cursor over them. Its
 * palette's base colour is kept transparent, on creation and after each palette change, so
 * QLineEdit's own background does not cover that frame. setInitiallyFocused is consumed by the
 * first show.
 */
#include "app/Theme/FluentTextField.hpp"

#include <QEvent>
#include <QPainter>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

constexpr qreal kRadius = 3;
constexpr int kUnderline = 2;

}  // namespace

FluentTextField::FluentTextField(const QString& label, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(Appearance::font(theme::kBody));
    setAccessibleName(label);
    setPlaceholderText(placeholder);
    // Keeps the text 10 px from each side of the frame.
    setTextMargins(kPadding, 0, kPadding, 0);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    clearPlatformBackground();
}

void FluentTextField::setSecure(bool secure)
{
    setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void FluentTextField::setFieldWidth(int width) { setFixedWidth(width); }

RGB FluentTextField::borderColour() const
{
    return ControlColors::textFieldBorder(Appearance::paletteOf(*this), hasFocus());
}

void FluentTextField::paintEvent(QPaintEvent* event)
{
    {
        // The painter is scoped so that it ends before QLineEdit::paintEvent opens its own painter
        // on the same widget.
        QPainter painter(this);
        const Palette palette = Appearance::paletteOf(*this);
        paintControlFrame(painter, rect(), kRadius, ControlColors::textFieldFill(palette),
                          borderColour());
        if (hasFocus()) {
            // The underline covers the bottom 2 px, 1 px in from each side so the border's corners
            // stay visible.
            painter.fillRect(QRect(1, height() - kUnderline, width() - 2, kUnderline),
                             Appearance::color(theme::kAccent));
        }
    }
    // The text, selection and cursor over the frame.
    QLineEdit::paintEvent(event);
}

void FluentTextField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (m_initiallyFocused) {
        // Cleared first, so only the first show takes the focus.
        m_initiallyFocused = false;
        setFocus(Qt::OtherFocusReason);
    }
}

void FluentTextField::changeEvent(QEvent* event)
{
    // A new appearance brings a new palette with the platform's base colour.
    if (event->type() == QEvent::PaletteChange) {
        clearPlatformBackground();
    }
    QLineEdit::changeEvent(event);
}

void FluentTextField::clearPlatformBackground()
{
    QPalette own = palette();
    // setPalette sends a PaletteChange, which comes back here through changeEvent; the check ends
    // that loop once the base is transparent.
    if (own.color(QPalette::Base) != Qt::transparent) {
        own.setColor(QPalette::Base, Qt::transparent);
        setPalette(own);
    }
}

}  // namespace app
