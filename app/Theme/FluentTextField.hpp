#pragma once

#include <QLineEdit>
#include <optional>

#include "app/core/Theme/RGB.hpp"

namespace app {

// The single-line text or password field of the dialogs: exactly 32 px high,
// 10 px padding, a rounded fill (white, or #1D1D1D dark) and a 1 px grey
// border; while it has the focus the border turns accent blue and a 2 px
// accent underline runs along its bottom edge. It stays a QLineEdit with its
// own editing, undo and accessibility; it adds no Return handling of its
// own, so Return in a dialog reaches the dialog's default button.
//
// `label` is its accessible name and is not drawn. A secure field never
// shows the typed characters (and, as Qt's password mode does, neither copies
// nor drags them). Without a width it takes the width it is offered.
// Main thread only.
class FluentTextField : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    static constexpr int kPadding = 10;

    // `label` is the accessible name; `placeholder` shows while it is empty.
    FluentTextField(const QString& label, const QString& placeholder, QWidget* parent = nullptr);

    void setSecure(bool secure);
    // A fixed width; without one the field takes the width it is offered.
    void setFieldWidth(int width);
    // Takes the keyboard focus when it first shows.
    void setInitiallyFocused(bool focused) { m_initiallyFocused = focused; }

    bool secure() const { return echoMode() == QLineEdit::Password; }

    // The border colour it draws with now.
    RGB borderColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void clearPlatformBackground();

    bool m_initiallyFocused = false;
};

}  // namespace app
