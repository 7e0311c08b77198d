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

#include "app/core/Viewer/State/PickerEntries.hpp"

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

// The toolbar's two pickers, each a set of exclusive choices.
enum class ViewerPicker : int
{
    display,
    quality,
};

// What a picker shows: its entries, the value of the one chosen now (the
// display the host shows, the session's quality; an entry may have no such
// value), and whether it can be used.
struct PickerState
{
    std::vector<PickerEntry> entries;
    int chosen = 0;
    bool enabled = true;

    bool operator==(const PickerState&) const = default;
};

// The state of every viewer command and of the two pickers, read from the
// window's ViewerState and its session, and what each does. Each value is
// followed on its own and updates only the commands that read it (the
// host's name only the entries that name it, view-only only View only, Keys
// and "Get files", …); the listener hears of a command only when its state
// changed. So a widget that shows a command redraws exactly when what it
// shows changed.
//
// Made by the window's widgets over the window's state, which it keeps.
// Triggering reaches the session, the state, or the window controller
// through the state's commands (ViewerCommands). The commands that only
// open a dialog (opensDialog) are not triggered here: their actions open
// the window's dialogs, which ask the rules (LockConfirmation, SendChoice).
// Main thread only.
class ViewerActionStates final
{
public:
    static constexpr std::size_t kCount = static_cast<std::size_t>(ViewerAction::openDownloads) + 1;

    // The entries of the Keys and Files menus in order; none is a separator.
    using MenuEntries = std::vector<std::optional<ViewerAction>>;
    static const MenuEntries& keysMenu();
    static const MenuEntries& filesMenu();
    static ViewerAction of(kit::KeyCombo combo);
    // Lock, Send files and Send a folder: commands that open a dialog.
    static bool opensDialog(ViewerAction action);

    explicit ViewerActionStates(std::shared_ptr<ViewerState> state);
    ~ViewerActionStates();
    ViewerActionStates(const ViewerActionStates&) = delete;
    ViewerActionStates& operator=(const ViewerActionStates&) = delete;

    const ActionState& operator[](ViewerAction action) const;
    // Told of each command whose state changed, after the change.
    void setOnChange(std::function<void(ViewerAction action)> onChange);
    // Does what the command does; nothing while it is disabled, or for a
    // command that opens a dialog.
    void trigger(ViewerAction action);

    // The display picker follows the host's screen and is off while
    // reconnecting or before the first screen description; the quality
    // picker follows the session's quality.
    const PickerState& operator[](ViewerPicker picker) const;
    // Told of each picker whose state changed, after the change.
    void setOnPickerChange(std::function<void(ViewerPicker picker)> onChange);
    // The entry `id` chosen: the display is asked of the host (one call,
    // ViewerState::chooseDisplay) and shown when it says so; the quality is
    // set at once.
    void choose(ViewerPicker picker, int id);

private:
    void followSession();
    // Works out these commands' states again, telling of those that changed.
    void update(std::initializer_list<ViewerAction> actions);
    ActionState compute(ViewerAction action) const;
    void update(ViewerPicker picker);
    PickerState compute(ViewerPicker picker) const;

    const std::shared_ptr<ViewerState> m_state;
    std::array<ActionState, kCount> m_states;
    std::function<void(ViewerAction)> m_onChange;
    std::array<PickerState, 2> m_pickers;
    std::function<void(ViewerPicker)> m_onPickerChange;
    std::vector<kit::Subscription> m_stateWatch;
    std::vector<kit::Subscription> m_sessionWatch;
    kit::Subscription m_firstPicture;
};

}  // namespace app
