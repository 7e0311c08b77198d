#pragma once

#include <QPointer>

#include "app/Theme/FluentButton.hpp"

class QAction;
class QMenu;

namespace app {

// A toolbar button that shows a QAction, as a tool button shows its
// default action: the action's text (with " ▾" when it opens a menu), its
// tool tip, whether it is enabled, and for a toggle its check as the accent
// colour, with "On" or "Off" as its accessible description. It follows every
// change of the action. A click triggers the action, or pops up the menu
// under the button. It never takes the keyboard focus. Main thread only.
class ActionButton final : public FluentButton
{
    Q_OBJECT

public:
    // `menu`, when given, is what the button opens.
    ActionButton(QAction& action, QMenu* menu, QWidget* parent = nullptr);

    QAction& action() const { return *m_action; }
    QMenu* menu() const { return m_menu; }

signals:
    // What it shows changed: its width may have.
    void shownChanged();

private:
    void follow();
    void clickedNow();

    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

}  // namespace app
