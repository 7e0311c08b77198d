#pragma once

#include <QPointer>

#include "app/Theme/FluentButton.hpp"

class QAction;
class QMenu;

namespace app {

// A toolbar button that shows a QAction, as a tool button shows its
// default action: the action's text (with " ▾" when it is a menu's), its
// tool tip and whether it is enabled. A toggle's button is checkable and
// checked exactly while its action is, so assistive tools read it as a
// toggle with its state (no description says the state again); it shows the
// check as the accent colour. A menu's button holds the menu
// as its own (QPushButton::setMenu): a press opens it under the button, and
// the button reports that it has a pop-up. It follows every change of the
// action. A click triggers the action, whose change alone checks or
// unchecks the button; so do Space and Return when the toolbar lets Tab
// reach it (ViewerToolbar::setTabReachable). The action may go
// before the button; the button then shows what it showed last and does
// nothing. Main thread only.
class ActionButton final : public FluentButton
{
    Q_OBJECT

public:
    explicit ActionButton(QAction& action, QWidget* parent = nullptr);

    // The action shown; null once it has gone.
    QAction* action() const { return m_action.data(); }

signals:
    // What it shows changed: its width may have.
    void shownChanged();

protected:
    // The click triggers the action; the action's change sets the check.
    void nextCheckState() override;

private:
    void follow();
    void clickedNow();

    QPointer<QAction> m_action;
};

}  // namespace app
