#include "app/Viewer/Toolbar/ViewerActions.hpp"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

ViewerActions::ViewerActions(std::shared_ptr<ViewerState> state, ViewerDialogs& dialogs,
                             QObject* parent)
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
    // The commands that only open a dialog go to the window's dialogs.
    const auto opens = [&](ViewerAction command, auto open) {
        connect(&action(command), &QAction::triggered, &dialogs, open);
    };
    opens(ViewerAction::lock, [&dialogs] { dialogs.confirmLock(); });
    opens(ViewerAction::sendFiles, [&dialogs] { dialogs.chooseAndSend(SendChoice::Kind::files); });
    opens(ViewerAction::sendFolder,
          [&dialogs] { dialogs.chooseAndSend(SendChoice::Kind::folder); });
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

    for (const auto which : {ViewerPicker::display, ViewerPicker::quality}) {
        auto* group = new QActionGroup(this);
        group->setExclusive(true);
        m_pickers[static_cast<std::size_t>(which)] = group;
        // Qt checks the action chosen; the check follows the host instead.
        connect(group, &QActionGroup::triggered, this, [this, which](QAction* chosen) {
            m_states.choose(which, chosen->data().toInt());
            applyPicker(which);
        });
        applyPicker(which);
    }
    m_states.setOnPickerChange([this](ViewerPicker which) { applyPicker(which); });

    m_close = new QAction(toQString(viewerTexts::kClose), this);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_close->setShortcutContext(Qt::WindowShortcut);
}

ViewerActions::~ViewerActions()
{
    // The menus' own actions go with them; the commands forget them first.
    m_states.setOnChange({});
    m_states.setOnPickerChange({});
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

QMenu* ViewerActions::menuOf(ViewerAction command) const
{
    switch (command) {
        case ViewerAction::keys:
            return m_keys.get();
        case ViewerAction::files:
            return m_files.get();
        default:
            return nullptr;
    }
}

QActionGroup& ViewerActions::picker(ViewerPicker which) const
{
    return *m_pickers[static_cast<std::size_t>(which)];
}

// The actions are made anew only when the list of entries changed, so a list
// a person has open keeps its place while the check or the rest changes.
void ViewerActions::applyPicker(ViewerPicker which)
{
    const auto i = static_cast<std::size_t>(which);
    QActionGroup& group = *m_pickers[i];
    const PickerState& state = m_states[which];
    const bool refill = state.entries != m_pickerEntries[i];
    if (refill) {
        for (QAction* old : group.actions()) {
            group.removeAction(old);
            old->deleteLater();
        }
        for (const PickerEntry& entry : state.entries) {
            auto* shown = new QAction(plainTitle(entry.title), &group);
            // The title as it is, for the picker's own list.
            shown->setIconText(toQString(entry.title));
            shown->setToolTip(toQString(entry.hint));
            shown->setData(entry.id);
            shown->setCheckable(true);
        }
        m_pickerEntries[i] = state.entries;
    }
    for (QAction* shown : group.actions()) {
        const bool chosen = shown->data().toInt() == state.chosen;
        if (shown->isChecked() != chosen) {
            shown->setChecked(chosen);
        }
    }
    group.setEnabled(state.enabled);
    emit pickerChanged(which, refill);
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
