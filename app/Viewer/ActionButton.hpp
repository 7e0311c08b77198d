#pragma once

#include <QPointer>

#include "app/Theme/FluentButton.hpp"

class QAction;
class QMenu;

namespace app {

// A toolbar button that shows a QAction, as a tool button shows its
// default action: the action's text (with " ▾" when it is a menu's), its
// tool tip, whether it is enabled, and for a toggle its check as the accent
// colour, with "On" or "Off" as its accessible description. It follows every
// change of the action. A click triggers the action, or pops up its menu
// under the button. It never takes the keyboard focus. Main thread only.
class ActionButton final : public FluentButton
{
    Q_OBJECT

public:
    explicit ActionButton(QAction& action, QWidget* parent = nullptr);

    QAction& action() const { return *m_action; }
    // The menu the action is the title of, which the button opens; none for
    // a command.
    QMenu* menu() const;

signals:
    // What it shows changed: its width may have.
    void shownChanged();

private:
    void follow();
    void clickedNow();

    QPointer<QAction> m_action;
};

}  // namespace app
