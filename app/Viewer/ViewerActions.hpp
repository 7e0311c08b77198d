#pragma once

#include <QObject>
#include <array>
#include <memory>

#include "app/core/Viewer/State/ViewerActionStates.hpp"

class QAction;
class QMenu;

namespace app {

class ViewerState;

// The viewer window's commands as Qt actions: one QAction per command
// (ViewerAction), shared by every place that shows it: the toolbar's
// buttons, the "»" menu and the Keys and Files menus. An action's text,
// hint, check mark and enabled state are set in one place, from
// ViewerActionStates, and only when they change; triggering it does what the
// command does. The Keys and Files commands are the actions of the two menus,
// which hold the entries' actions and are made once. A menu shows the state
// its entries had when it opened and does not change while it shows: an
// entry's change waits until its menu closes.
//
// Close (Ctrl+W) is an action too; the window adds it and closes on it.
//
// Owned by the viewer window (a child QObject), with the menus. Main thread
// only.
class ViewerActions final : public QObject
{
    Q_OBJECT

public:
    ViewerActions(std::shared_ptr<ViewerState> state, QObject* parent = nullptr);
    ~ViewerActions() override;

    QAction& action(ViewerAction action) const;
    // The menu of the Keys or the Files command; its menuAction() is that
    // command's action.
    QMenu& keysMenu() const { return *m_keys; }
    QMenu& filesMenu() const { return *m_files; }
    QAction& close() const { return *m_close; }
    const ViewerActionStates& states() const { return m_states; }

private:
    void apply(ViewerAction action);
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
    QAction* m_close;
};

}  // namespace app
