/*
 * Mirrors a QAction onto a FluentButton: follow() copies the menu, text, tip, enabled state and
 * check on each change of the action, and a click triggers the action unless the button holds a
 * menu.
 */
#include "app/Viewer/Toolbar/ActionButton.hpp"

#include <QAction>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

ActionButton::ActionButton(QAction& action, QWidget* parent)
    : FluentButton(QString(), parent), m_action(&action)
{
    setCompact(true);
    connect(&action, &QAction::changed, this, &ActionButton::follow);
    connect(this, &FluentButton::clicked, this, &ActionButton::clickedNow);
    follow();
}

void ActionButton::follow()
{
    if (!m_action) {
        return;
    }
    QMenu* opens = m_action->menu<QMenu*>();
    if (menu() != opens) {
        setMenu(opens);
    }
    QString text = m_action->text();
    if (opens != nullptr) {
        text += toQString(viewerTexts::kMenuMark);
    }
    // Compared before setText, so shownChanged fires only when the text, and with it the width,
    // changes.
    const bool resized = text != this->text();
    setText(text);
    setToolTip(m_action->toolTip());
    setEnabled(m_action->isEnabled());
    const bool checkable = m_action->isCheckable();
    const bool on = checkable && m_action->isChecked();
    setCheckable(checkable);
    setChecked(on);
    setAccent(on);
    if (resized) {
        emit shownChanged();
    }
}

// Left empty so that a click never flips the check itself; follow() sets it once the action has
// changed.
void ActionButton::nextCheckState() {}

void ActionButton::clickedNow()
{
    // A menu's button opened its menu on the press.
    if (m_action && menu() == nullptr) {
        m_action->trigger();
    }
}

}  // namespace app
