#pragma once

#include <string_view>

// The hover hints of the main window: its buttons, the computer list's
// context menu, and its password, address and rename dialogs. The whole set,
// keyed, is app/core/Hints/Hints.hpp. Constant texts, readable from any thread.
namespace app::hints {

// The main window's buttons.
namespace main {
inline constexpr std::string_view kConnect =
    "Connect to the computer chosen in the list (a double-click or Return does the same). One "
    "that is off or asleep is woken up first.";
inline constexpr std::string_view kConnectToAddress =
    "Connect to a computer by its IP address or name, for one that doesn't show up in the list.";
inline constexpr std::string_view kSettings =
    "Change this computer's name and how other computers are shown.";
inline constexpr std::string_view kAbout =
    "See the version and what's new, check for updates, or support Tollivane.";
inline constexpr std::string_view kRefresh =
    "Look for computers on the network again. The list also keeps itself up to date.";
inline constexpr std::string_view kCancelConnecting = "Stop connecting to the computer.";
}  // namespace main

// The computer list's context menu.
// Named like its hint keys (ListMenu.*), as the app spells it.
// NOLINTNEXTLINE(readability-identifier-naming)
namespace listMenu {
inline constexpr std::string_view kConnect = "Connect to this computer.";
inline constexpr std::string_view kRename =
    "Give this computer another name in your list (F2). The name on that computer stays the "
    "same.";
inline constexpr std::string_view kPinToTop = "Keep this computer at the top of your list.";
inline constexpr std::string_view kUnpin =
    "Let this computer take its usual place in the list again.";
inline constexpr std::string_view kWakeUp =
    "Send this computer a wake-up signal over the network, without connecting. Its network card "
    "has to be set up for it.";
inline constexpr std::string_view kStopWaiting =
    "Stop waiting for this computer to wake up. It isn't connected to when it does.";
inline constexpr std::string_view kForget =
    "Take this computer off the list. It comes back once it is on again.";
inline constexpr std::string_view kCopyAddress =
    "Copy this computer's IP address, to paste somewhere else.";
inline constexpr std::string_view kRemove =
    "Take this address off the ones added with Connect to address. The computer still shows "
    "while it is found on the network.";
}  // namespace listMenu

// The password, address and rename dialogs.
namespace dialogs {
inline constexpr std::string_view kPasswordConnect = "Connect with this password.";
inline constexpr std::string_view kPasswordCancel = "Don't connect.";
inline constexpr std::string_view kRememberComputer =
    "Connect without the password next time. That computer's settings can forget this one.";
inline constexpr std::string_view kAddressConnect =
    "Connect to this address. It is added to the list once it works.";
inline constexpr std::string_view kAddressCancel = "Close without connecting.";
inline constexpr std::string_view kRename =
    "Show this name in your list. Left empty, the computer's own name is used.";
inline constexpr std::string_view kRenameCancel = "Keep the name as it is.";
}  // namespace dialogs

}  // namespace app::hints
