#include "app/Viewer/ViewerActions.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

ViewerActions::ViewerActions(std::shared_ptr<ViewerState> state, QObject* parent)
    : QObject(parent),
      m_states(std::move(state)),
      m_keys(std::make_unique<QMenu>()),
      m_files(std::make_unique<QMenu>())
{
    m_actions[static_cast<std::size_t>(ViewerAction::keys)] = m_keys->menuAction();
    m_actions[static_cast<std::size_t>(ViewerAction::files)] = m_files->menuAction();
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        const auto command = static_cast<ViewerAction>(i);
        if (m_actions[i] == nullptr) {
            m_actions[i] = new QAction(this);
            connect(m_actions[i], &QAction::triggered, this, [this, command] {
                m_states.trigger(command);
                // Qt flips a toggle's check as it triggers it; the command
                // may have refused (Send shortcuts where it cannot work).
                apply(command);
            });
        }
        apply(command);
    }
    fill(*m_keys, ViewerActionStates::keysMenu());
    fill(*m_files, ViewerActionStates::filesMenu());
    for (QMenu* menu : {m_keys.get(), m_files.get()}) {
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { m_showing[indexOf(*menu)] = true; });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            m_showing[indexOf(*menu)] = false;
            applyHeld(*menu);
        });
    }
    m_states.setOnChange([this](ViewerAction command) { apply(command); });

    m_close = new QAction(toQString(viewerTexts::kClose), this);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_close->setShortcutContext(Qt::WindowShortcut);
}

ViewerActions::~ViewerActions()
{
    // The menus' own actions go with them; the commands forget them first.
    m_states.setOnChange({});
}

QAction& ViewerActions::action(ViewerAction command) const
{
    return *m_actions[static_cast<std::size_t>(command)];
}

void ViewerActions::apply(ViewerAction command)
{
    const auto i = static_cast<std::size_t>(command);
    if (m_entryOf[i] != nullptr && m_showing[indexOf(*m_entryOf[i])]) {
        m_held[i] = true;
        return;
    }
    const ActionState& state = m_states[command];
    QAction& shown = action(command);
    QString text = plainTitle(state.text);
    // The keys go after a tab, in the menu's shortcut column, as the
    // binding names them (Qt's own would read "Meta+Ctrl+S"); the view takes
    // them itself.
    if (!state.shortcut.empty()) {
        text += QLatin1Char('\t') + toQString(state.shortcut);
    }
    shown.setText(text);
    shown.setToolTip(toQString(state.hint));
    shown.setCheckable(state.checkable);
    shown.setChecked(state.checked);
    shown.setEnabled(state.enabled);
}

std::size_t ViewerActions::indexOf(const QMenu& menu) const
{
    return &menu == m_keys.get() ? 0 : 1;
}

void ViewerActions::applyHeld(const QMenu& menu)
{
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        if (m_held[i] && m_entryOf[i] == &menu) {
            m_held[i] = false;
            apply(static_cast<ViewerAction>(i));
        }
    }
}

void ViewerActions::fill(QMenu& menu, const ViewerActionStates::MenuEntries& entries)
{
    // Tool tips are hover hints here: the hint switch decides as they show.
    menu.setToolTipsVisible(true);
    for (const auto& entry : entries) {
        if (entry) {
            m_entryOf[static_cast<std::size_t>(*entry)] = &menu;
            menu.addAction(&action(*entry));
        } else {
            menu.addSeparator();
        }
    }
}

}  // namespace app
