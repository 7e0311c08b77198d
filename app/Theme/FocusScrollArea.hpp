#pragma once

#include <QPointer>
#include <QScrollArea>

namespace app {

// A scroll area that is a place of its own for the keyboard, as a dialog's
// pages on a screen too small for them: Tab stops at it, where the arrows,
// Page Up and Page Down and Home and End scroll what it shows (a note with
// no control in it is read so), and it marks that focus as the controls do,
// with a ring just outside its edges, over nothing it shows (a plain scroll
// area showed nothing). A control inside it that takes the focus, by Tab
// from outside too, is scrolled into sight. Main thread only.
class FocusScrollArea final : public QScrollArea
{
    Q_OBJECT

public:
    explicit FocusScrollArea(QWidget* parent = nullptr);
    ~FocusScrollArea() override;

    // Whether it shows its focus mark now.
    bool marked() const { return hasFocus() && m_keyboardFocus; }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Ring;

    void focusMoved(QWidget* now);

    // Qt's focus frame, which follows the area in its parent: it goes with
    // the area, or before it as a sibling when their parent goes.
    QPointer<Ring> m_ring;
    bool m_keyboardFocus = false;
};

}  // namespace app
