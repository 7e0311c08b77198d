/*
 * Every tool-tip text is a constexpr string_view over a literal, grouped in one namespace per
 * screen area, so the texts need no start-up code and are never freed. A Hint pairs such a text
 * with a dotted key built from its area and member name; kAll lists them, and all() and find()
 * look them up by that key. The constants here number 64, the same as kAll's size, so adding or
 * removing one means changing that size too. Several texts quote other controls or each other, and
 * the comments below mark those links.
 */
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string_view>

namespace kit::hints {

// The hover hints of the user interface: one sentence for almost every
// button, menu item, toggle and text field, shown as its tool tip when the
// pointer rests on it. Views quote them from here and never write them
// inline. Constant texts, readable from any thread.

// How long the pointer rests on a control before its hint shows.
inline constexpr int kDelayMs = 5000;

// The main window's buttons.
namespace main {
// The key is "Main.Connect"; listMenu::kConnect shares the member name but has the key
// "ListMenu.Connect", so the area keeps the two apart.
inline constexpr std::string_view kConnect =
    "Connect to the computer chosen in the list (a double-click or Return does the same). One "
    "that is off or asleep is woken up first.";
// listMenu::kRemove and dialogs::kAddressConnect speak of the addresses added through this button,
// so their wording follows this one.
inline constexpr std::string_view kConnectToAddress =
    "Connect to a computer by its IP address or name, for one that doesn't show up in the list.";
inline constexpr std::string_view kSettings =
    "Change this computer's name and how other computers are shown.";
inline constexpr std::string_view kAbout =
    "See the version and what's new, check for updates, or support Tollivane.";
// The key is "Main.Refresh"; viewer::kRefresh has the same member name and the key
// "Viewer.Refresh".
inline constexpr std::string_view kRefresh =
    "Look for computers on the network again. The list also keeps itself up to date.";
inline constexpr std::string_view kCancelConnecting = "Stop connecting to the computer.";
}  // namespace main

// The computer list's context menu.
// Named like its hint keys (ListMenu.*), as the app spells it.
// NOLINTNEXTLINE(readability-identifier-naming)
namespace listMenu {
inline constexpr std::string_view kConnect = "Connect to this computer.";
// The text names F2 as the key for renaming; it is edited together with that binding. The key is
// "ListMenu.Rename", distinct from dialogs::kRename's "Dialogs.Rename".
inline constexpr std::string_view kRename =
    "Give this computer another name in your list (F2). The name on that computer stays the "
    "same.";
inline constexpr std::string_view kPinToTop = "Keep this computer at the top of your list.";
inline constexpr std::string_view kUnpin =
    "Let this computer take its usual place in the list again.";
// kStopWaiting below is the hint for cancelling the wait that a wake-up may start, and
// main::kConnect also speaks of waking a computer first.
inline constexpr std::string_view kWakeUp =
    "Send this computer a wake-up signal over the network, without connecting. Its network card "
    "has to be set up for it.";
inline constexpr std::string_view kStopWaiting =
    "Stop waiting for this computer to wake up. It isn't connected to when it does.";
inline constexpr std::string_view kForget =
    "Take this computer off the list. It comes back once it is on again.";
inline constexpr std::string_view kCopyAddress =
    "Copy this computer's IP address, to paste somewhere else.";
// "Connect to address" quotes the main window's button whose hint is main::kConnectToAddress.
inline constexpr std::string_view kRemove =
    "Take this address off the ones added with Connect to address. The computer still shows "
    "while it is found on the network.";
}  // namespace listMenu

// The viewer window's toolbar and reconnecting panel.
namespace viewer {
inline constexpr std::string_view kDisplay =
    "Choose which of the remote computer's displays to show.";
inline constexpr std::string_view kOneDisplay = "Show only this display.";
inline constexpr std::string_view kAllDisplays =
    "Show all the remote computer's displays together.";
// This is the hint for the menu itself; the four that follow describe its choices, ordered from
// the least data to the sharpest picture.
inline constexpr std::string_view kQuality = "Choose between a quicker picture and a sharper one.";
// Only the first letter after the area is capitalised, so the key is
// "Viewer.QualitySlowConnection".
inline constexpr std::string_view kQualitySlowConnection =
    "The least data, for a very slow connection. The picture is clearly less sharp.";
inline constexpr std::string_view kQualitySpeed =
    "A quick picture, a little less sharp. Good for Wi-Fi or a network that is a bit slow.";
inline constexpr std::string_view kQualityBalanced =
    "A sharp picture that still moves quickly. Right for most networks.";
inline constexpr std::string_view kQualityBest =
    "The sharpest picture. It sends the most, so it suits a fast network.";
inline constexpr std::string_view kFit =
    "Scale the remote screen to this window. Off shows it 1:1 with scroll bars.";
// The text quotes Ctrl+Super+F, as kViewOnly quotes Ctrl+Super+V and files::kSavePicture quotes
// Ctrl+Super+S; a shortcut quoted in a hint is edited along with its binding.
inline constexpr std::string_view kFullScreen =
    "Fill the whole screen with the remote computer (Ctrl+Super+F). Move the pointer to the top "
    "edge for the toolbar.";
// options::kSendShortcuts says the toolbar has the same switch, which is this one; the two texts
// describe one setting.
inline constexpr std::string_view kSendShortcuts =
    "Send Alt+Tab, the Super key and other shortcuts to the remote computer instead of using "
    "them here.";
inline constexpr std::string_view kViewOnly =
    "Watch without sending your mouse, keyboard or copied text (Ctrl+Super+V).";
inline constexpr std::string_view kKeys =
    "Send a key combination that can't be pressed here, such as Ctrl+Alt+Del.";
// The Files menu's own items follow in namespace files.
inline constexpr std::string_view kFiles =
    "Send files to the remote computer or get files from it. You can also drop files on the "
    "picture.";
inline constexpr std::string_view kRefresh =
    "Send the whole remote screen again, for when part of the picture looks wrong.";
inline constexpr std::string_view kCancelReconnect =
    "Stop trying to reach the computer and close this window.";
}  // namespace viewer

// The viewer's Keys menu.
namespace keys {
// options::kSendCharacters points back to this item in the Keys menu, so the two describe the same
// behaviour.
inline constexpr std::string_view kSendCharacters =
    "What you type appears as typed, whatever keyboard layout the remote computer uses. "
    "Shortcuts still go as keys.";
inline constexpr std::string_view kWindowsKey = "Press the Windows key on the remote computer.";
inline constexpr std::string_view kAltTab =
    "Press Alt+Tab on the remote computer, to switch to another window.";
inline constexpr std::string_view kCtrlAltDel =
    "Press Ctrl+Alt+Del on the remote computer. A Windows computer needs its lock-screen access "
    "for it.";
inline constexpr std::string_view kTaskManager = "Open Task Manager on the remote computer.";
inline constexpr std::string_view kShowDesktop = "Show the remote computer's desktop.";
inline constexpr std::string_view kRun = "Open the Run box on the remote computer.";
inline constexpr std::string_view kAltF4 = "Close the window in front on the remote computer.";
inline constexpr std::string_view kPrintScreen = "Press Print Screen on the remote computer.";
inline constexpr std::string_view kLock =
    "Lock the remote computer. Someone at it has to sign in again to unlock it.";
}  // namespace keys

// The viewer's Files menu.
namespace files {
// kSendFiles, kGetFiles, kSavePicture and kOpenDownloads all name the Downloads folder; if the
// target folder changes, all four texts change.
inline constexpr std::string_view kSendFiles =
    "Choose files here to send to the remote computer. They go to its Downloads folder.";
inline constexpr std::string_view kSendFolder =
    "Choose a folder here to send to the remote computer, with everything in it.";
inline constexpr std::string_view kGetFiles =
    "Choose files on the remote computer, in a dialog on its screen, to copy to your Downloads "
    "folder.";
inline constexpr std::string_view kSavePicture =
    "Save a picture of the remote screen in your Downloads folder (Ctrl+Super+S).";
inline constexpr std::string_view kCancelTransfer = "Stop sending the files that are on their way.";
inline constexpr std::string_view kOpenDownloads =
    "Open the folder where files from the remote computer are saved.";
}  // namespace files

// The settings sheet.
namespace options {
inline constexpr std::string_view kName =
    "The name other computers show for this one in their lists.";
// The key is "Options.SendShortcuts", distinct from viewer::kSendShortcuts's
// "Viewer.SendShortcuts".
inline constexpr std::string_view kSendShortcuts =
    "Send Alt+Tab, the Super key and other shortcuts to the remote computer. The viewer's "
    "toolbar has the same switch.";
inline constexpr std::string_view kShareClipboard =
    "Text copied on one computer can be pasted on the other while they are connected.";
inline constexpr std::string_view kSmooth =
    "Smooth the remote picture when it is enlarged. Off shows each remote pixel as a sharp "
    "block.";
inline constexpr std::string_view kSendCharacters =
    "Send what you type as the characters your keyboard makes. Also in the viewer's Keys menu.";
// The text describes the swap in both directions, Super sent as Ctrl and Ctrl sent as the Windows
// key.
inline constexpr std::string_view kCommandSendsControl =
    "Send Super as Ctrl, so Super+C, Super+V and the like work on the remote computer, and Ctrl "
    "as the Windows key. Off, the keys go as they are.";
// "A few seconds" matches kDelayMs, 5000 ms; a change to one is matched in the other.
inline constexpr std::string_view kShowTooltips =
    "Show these explanations when the mouse rests on a button or option for a few seconds.";
// The text promises that nothing happens without Tailscale installed.
inline constexpr std::string_view kTailscale =
    "Also list the computers on your Tailscale network. Nothing happens when Tailscale isn't "
    "installed.";
inline constexpr std::string_view kSave = "Save the changes and close.";
inline constexpr std::string_view kCancel = "Close without saving the changes.";
}  // namespace options

// The password, address and rename sheets.
namespace dialogs {
inline constexpr std::string_view kPasswordConnect = "Connect with this password.";
inline constexpr std::string_view kPasswordCancel = "Don't connect.";
// The text says the other computer's settings can forget this one.
inline constexpr std::string_view kRememberComputer =
    "Connect without the password next time. That computer's settings can forget this one.";
inline constexpr std::string_view kAddressConnect =
    "Connect to this address. It is added to the list once it works.";
inline constexpr std::string_view kAddressCancel = "Close without connecting.";
// The text says an empty name brings back the computer's own name.
inline constexpr std::string_view kRename =
    "Show this name in your list. Left empty, the computer's own name is used.";
inline constexpr std::string_view kRenameCancel = "Keep the name as it is.";
}  // namespace dialogs

// One hint under its key: the area, a full stop and the member's name with
// its first letter capitalised ("Main.ConnectToAddress").
struct Hint
{
    // The key follows the dotted form, so listMenu::kPinToTop is stored as "ListMenu.PinToTop".
    std::string_view key;
    // A view that owns no text, so it must point at text that lasts as long as the lookups, as the
    // literals above do.
    std::string_view text;
};

// Every hint, area by area in the order above.
extern const std::array<Hint, 64> kAll;

// The hints by key, made on first use.
const std::map<std::string_view, std::string_view>& all();

// The hint of a key, or nothing for an unknown key.
std::optional<std::string_view> find(std::string_view key);

}  // namespace kit::hints
