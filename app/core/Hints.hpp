#pragma once

#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "kit/Store/Quality.hpp"
#include "kit/Viewer/QualityPresets.hpp"

#include "app/core/Main/MainHints.hpp"
#include "app/core/Settings/SettingsHints.hpp"

namespace app::hints {

// The hover hints of the user interface: one sentence for almost every
// button, menu item, toggle and text field, shown as its tool tip when the
// pointer rests on it. Views quote them and never write them inline: the
// main window's from app/core/Main/MainHints.hpp, the settings sheet's from
// app/core/Settings/SettingsHints.hpp, the viewer window's from here (its
// quality texts are the quality presets' own). Here too is every hint by its
// key. Constant texts, readable from any thread.

// How long the pointer rests on a control before its hint shows.
inline constexpr int kDelayMs = 5000;

// The viewer window's toolbar and reconnecting panel.
namespace viewer {
inline constexpr std::string_view kDisplay =
    "Choose which of the remote computer's displays to show.";
inline constexpr std::string_view kOneDisplay = "Show only this display.";
inline constexpr std::string_view kAllDisplays =
    "Show all the remote computer's displays together.";
inline constexpr std::string_view kQuality = "Choose between a quicker picture and a sharper one.";
inline constexpr std::string_view kQualitySlowConnection =
    kit::quality_presets::hint(kit::Quality::slowConnection);
inline constexpr std::string_view kQualitySpeed = kit::quality_presets::hint(kit::Quality::speed);
inline constexpr std::string_view kQualityBalanced =
    kit::quality_presets::hint(kit::Quality::balanced);
inline constexpr std::string_view kQualityBest = kit::quality_presets::hint(kit::Quality::best);
inline constexpr std::string_view kFit =
    "Scale the remote screen to this window. Off shows it 1:1 with scroll bars.";
inline constexpr std::string_view kFullScreen =
    "Fill the whole screen with the remote computer (Ctrl+Super+F). Move the pointer to the top "
    "edge for the toolbar.";
inline constexpr std::string_view kSendShortcuts =
    "Send Alt+Tab, the Super key and other shortcuts to the remote computer instead of using "
    "them here.";
inline constexpr std::string_view kViewOnly =
    "Watch without sending your mouse, keyboard or copied text (Ctrl+Super+V).";
inline constexpr std::string_view kKeys =
    "Send a key combination that can't be pressed here, such as Ctrl+Alt+Del.";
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

// One hint under its key: the area, a full stop and the member's name with
// its first letter capitalised ("Main.ConnectToAddress").
struct Hint
{
    std::string_view key;
    std::string_view text;
};

// Every hint, area by area in the order above.
extern const std::array<Hint, 64> kAll;

// The hints by key, made on first use.
const std::map<std::string_view, std::string_view>& all();

// The hint of a key, or nothing for an unknown key.
std::optional<std::string_view> find(std::string_view key);

}  // namespace app::hints
