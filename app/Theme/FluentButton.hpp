#pragma once

#include <QPushButton>
#include <optional>

#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/RGB.hpp"

namespace app {

// The standard push button: flat, 3 px corners, a 1 px border inside the
// edge, plain or accent (filled blue, white text), normal (32 px high, 12 px
// padding) or compact (28 px, 10 px). It stays a QPushButton, so its action,
// shortcut, default-button role, focus and accessibility work as usual; only
// the drawing is its own, and its reading by assistive tools, which is Qt's
// push button's but for the inert state (setInert). Its colours follow its
// palette's appearance and ControlColors::fluentButton.
//
// Return and Enter press the button that has the keyboard focus, as Space
// does, as on the Linux desktops; a held key presses it once. The focused
// button shows its focus mark however it got the focus but from a click,
// by Tab or by the program's own move (Cancel in Connect's place): the
// person sees where Return acts. It keeps its mark, or its lack of one,
// when the focus comes back from the menu bar or a menu, and outside a
// dialog when it comes back with its window (a dialog marks its focused
// button as it opens; marksFocus). It
// is made with auto-default off, so a dialog's default button stays the one
// it was made (the accented one) as the focus moves, and Return reaches
// that button only while no button has the focus. Main thread only.
class FluentButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    static constexpr int kCompactHeight = 28;
    static constexpr int kPadding = 12;
    static constexpr int kCompactPadding = 10;
    static constexpr qreal kRadius = 3;

    explicit FluentButton(const QString& text, QWidget* parent = nullptr);

    bool accent() const { return m_accent; }
    void setAccent(bool accent);
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    // The smallest width; 0 means as wide as the label and its padding.
    int minWidth() const { return m_minWidth; }
    void setMinWidth(int width);
    // The colour the button stands on, when it is not the window background
    // (a panel of its own); the shades blend from it.
    void setSurface(std::optional<RGB> surface);

    // Whether the button is off for a moment while it keeps the keyboard's
    // focus and its mark (the main window's refresh button while the look it
    // started runs): it looks off, and no click, Space, Return, Enter or
    // shortcut presses it; those keys go on to the controls around it, and
    // Tab goes on from it. It stays enabled, so the focus stays where the
    // person left it: Qt passes the focus of a button turned off to the next
    // control (the list, with no row, where it showed nowhere), and a second
    // Return did nothing. Assistive tools read it as unavailable (its
    // accessible state is disabled) and find no press to make. A press the
    // program makes (click()) still emits clicked(): its owner ignores what
    // it cannot do.
    void setInert(bool inert);
    bool inert() const { return m_inert; }

    // Takes the keyboard focus as the program's move, with its mark. Given
    // while the window is inactive, the focus and its mark are the window's
    // when it comes back.
    void takeFocus();

    // The colours the button draws with now.
    virtual ButtonColors colors() const;
    ControlState state() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void restyle();

    bool m_accent = false;
    bool m_compact = false;
    int m_minWidth = 0;
    std::optional<RGB> m_surface;
    bool m_keyboardFocus = false;
    bool m_inert = false;
};

}  // namespace app
