#pragma once

#include <QObject>
#include <array>
#include <memory>
#include <vector>

#include "app/core/Viewer/State/ViewerActionStates.hpp"

class QAction;
class QActionGroup;
class QMenu;

namespace app {

class ViewerDialogs;
class ViewerState;

// The viewer window's commands as Qt actions: one QAction per command
// (ViewerAction), shared by every place that shows it: the toolbar's
// buttons, the "»" menu and the Keys and Files menus. An action's text,
// hint, check mark and enabled state are set in one place, from
// ViewerActionStates, and only when they change; triggering it does what the
// command does, and a command that only opens a dialog (Lock, Send files,
// Send a folder) opens it on the window's dialogs. The Keys and Files
// commands are the actions of the two menus, which hold the entries'
// actions and are made once. A menu shows the state its entries had when it
// opened and does not change while it shows: an entry's change waits until
// its menu closes.
//
// Each toolbar picker is an exclusive action group, one checkable action
// per entry (its value as the action's data), refilled only when its list
// of entries changes and checked as the host or the session says, not as
// chosen: choosing asks, and the check follows the answer. The picker and
// the "»" menu both show the group's actions.
//
// Close (Ctrl+W) is an action too; the window adds it and closes on it.
//
// Owned by the viewer window (a child QObject), with the menus and groups.
// Main thread only.
class ViewerActions final : public QObject
{
    Q_OBJECT

public:
    // `dialogs` are the window's. The commands reach them through
    // connections that end with them, so they may go first (they do: the
    // window made them before the actions, and its children go in that
    // order); a command then opens nothing.
    ViewerActions(std::shared_ptr<ViewerState> state, ViewerDialogs& dialogs,
                  QObject* parent = nullptr);
    ~ViewerActions() override;

    QAction& action(ViewerAction action) const;
    // The menu of the Keys or the Files command; its menuAction() is that
    // command's action.
    QMenu& keysMenu() const { return *m_keys; }
    QMenu& filesMenu() const { return *m_files; }
    // The menu a command opens (Keys, Files), or none.
    QMenu* menuOf(ViewerAction action) const;
    // A picker's entries as an exclusive group of checkable actions; the
    // group is off while the picker is.
    QActionGroup& picker(ViewerPicker picker) const;
    QAction& close() const { return *m_close; }
    const ViewerActionStates& states() const { return m_states; }

signals:
    // A picker's group changed after the fact: `refilled` when its actions
    // were made anew, else only its check or whether it is on.
    void pickerChanged(app::ViewerPicker picker, bool refilled);

private:
    void apply(ViewerAction action);
    void applyPicker(ViewerPicker picker);
    void fill(QMenu& menu, const ViewerActionStates::MenuEntries& entries);
    // The entries of `menu` whose change waited while it showed.
    void applyHeld(const QMenu& menu);
    // 0 for the Keys menu, 1 for the Files menu.
    std::size_t indexOf(const QMenu& menu) const;

    ViewerActionStates m_states;
    std::unique_ptr<QMenu> m_keys;
    std::unique_ptr<QMenu> m_files;
    std::array<QAction*, ViewerActionStates::kCount> m_actions{};
    // The menu each entry stands in, if any; whether it is showing; and
    // which entries changed while it showed.
    std::array<QMenu*, ViewerActionStates::kCount> m_entryOf{};
    std::array<bool, 2> m_showing{};
    std::array<bool, ViewerActionStates::kCount> m_held{};
    // The pickers' groups and the entries their actions were made for.
    std::array<QActionGroup*, 2> m_pickers{};
    std::array<std::vector<PickerEntry>, 2> m_pickerEntries;
    QAction* m_close;
};

}  // namespace app
