#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Util/Subscription.hpp"

namespace app {

class ViewerState;

// The viewer window's commands: the toolbar's toggles and buttons, its Keys
// and Files menus (each a command of its own that opens the menu) and every
// entry in them. The widgets show each as one action, shared by the toolbar,
// the "»" menu and the menus.
enum class ViewerAction : int
{
    fit,
    fullScreen,
    sendShortcuts,
    viewOnly,
    keys,
    files,
    refresh,
    // The Keys menu.
    typeCharacters,
    // One per key combination from here, in the order of kit::kAllKeyCombos
    // (ViewerActionStates::of gives a combination's).
    firstKeyCombo,
    lock = firstKeyCombo + static_cast<int>(kit::kAllKeyCombos.size()),
    // The Files menu.
    sendFiles,
    sendFolder,
    getFiles,
    savePicture,
    cancelTransfer,
    openDownloads,
};

// What a command shows: its text (a host's name in it as it is), its hover
// hint, the keys shown beside it ("Ctrl+Super+S"; the picture view takes
// them itself), whether it is a toggle and on, and whether it can be chosen.
struct ActionState
{
    std::string text;
    std::string hint;
    std::string shortcut;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;

    bool operator==(const ActionState&) const = default;
};

// The state of every viewer command, read from the window's ViewerState and
// its session, and what each does. Each value is followed on its own and
// updates only the commands that read it (the host's name only the entries
// that name it, view-only only View only, Keys and "Get files", …); the
// listener hears of a command only when its state changed. So a widget that
// shows a command redraws exactly when what it shows changed.
//
// Made by the window's widgets over the window's state, which it keeps.
// Triggering reaches the session, the state, or the window controller
// through the state's commands (ViewerCommands). Main thread only.
class ViewerActionStates final
{
public:
    static constexpr std::size_t kCount = static_cast<std::size_t>(ViewerAction::openDownloads) + 1;

    // The entries of the Keys and Files menus in order; none is a separator.
    using MenuEntries = std::vector<std::optional<ViewerAction>>;
    static const MenuEntries& keysMenu();
    static const MenuEntries& filesMenu();
    static ViewerAction of(kit::KeyCombo combo);

    explicit ViewerActionStates(std::shared_ptr<ViewerState> state);
    ~ViewerActionStates();
    ViewerActionStates(const ViewerActionStates&) = delete;
    ViewerActionStates& operator=(const ViewerActionStates&) = delete;

    const ActionState& operator[](ViewerAction action) const;
    // Told of each command whose state changed, after the change.
    void setOnChange(std::function<void(ViewerAction action)> onChange);
    // Does what the command does; nothing while it is disabled.
    void trigger(ViewerAction action);

private:
    void followSession();
    // Works out these commands' states again, telling of those that changed.
    void update(std::initializer_list<ViewerAction> actions);
    ActionState compute(ViewerAction action) const;

    const std::shared_ptr<ViewerState> m_state;
    std::array<ActionState, kCount> m_states;
    std::function<void(ViewerAction)> m_onChange;
    std::vector<kit::Subscription> m_stateWatch;
    std::vector<kit::Subscription> m_sessionWatch;
    kit::Subscription m_firstPicture;
};

}  // namespace app
