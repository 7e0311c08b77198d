/*
 * Mirrors a QAction onto a compact button: follow copies the text, tool tip, enabled state and
 * check into the button on every QAction::changed, and a click either pops up the action's menu or
 * triggers the action. m_action is a QPointer, so once the action is destroyed, follow returns at
 * once and a click does nothing.
 */
#include "app/Viewer/ActionButton.hpp"

#include <QAction>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

ActionButton::ActionButton(QAction& action, QWidget* parent)
    : FluentButton(QString(), parent), m_action(&action)
{
    setCompact(true);
    setFocusPolicy(Qt::NoFocus);
    connect(&action, &QAction::changed, this, &ActionButton::follow);
    connect(this, &FluentButton::clicked, this, &ActionButton::clickedNow);
    follow();
}

QMenu* ActionButton::menu() const { return m_action ? m_action->menu<QMenu*>() : nullptr; }

void ActionButton::follow()
{
    if (!m_action) {
        return;
    }
    QString text = m_action->text();
    if (menu() != nullptr) {
        text += toQString(viewerTexts::kMenuMark);
    }
    // Compared before setText; only a change of text can change the width, so shownChanged fires
    // only then.
    const bool resized = text != this->text();
    setText(text);
    setToolTip(m_action->toolTip());
    setEnabled(m_action->isEnabled());
    const bool on = m_action->isCheckable() && m_action->isChecked();
    setAccent(on);
    setAccessibleDescription(
        m_action->isCheckable() ? toQString(on ? viewerTexts::kOn : viewerTexts::kOff) : QString());
    if (resized) {
        emit shownChanged();
    }
}

void ActionButton::clickedNow()
{
    if (QMenu* opened = menu()) {
        // The menu opens at the button's left edge, 2 pixels below its bottom.
        opened->popup(mapToGlobal(QPoint(0, height() + 2)));
    } else if (m_action) {
        m_action->trigger();
    }
}

}  // namespace app
