#pragma once

#include <array>
#include <string>
#include <string_view>

#include "kit/Store/Quality.hpp"
#include "kit/Viewer/QualityPresets.hpp"

// The viewer window's wording, all of it: its title, the toolbar's buttons
// and pickers, the Keys and Files menus, the reconnecting card, the
// full-screen hint, the dialogs' questions and the announcements a screen
// reader speaks. The widgets and the controllers quote these and write no
// text inline. The hover hints are here too (app::hints, with every hint by
// its key in app/core/Hints/Hints.hpp); the log lines are ViewerLog's. Texts that
// name the remote computer are made by the functions, from its name as it
// is: the widgets show them as plain text. Readable from any thread.
namespace app::viewerTexts {

// The window's title: "<host> — Tollivane", with " (view only)" after the
// host while the window sends nothing.
std::string title(std::string_view host, bool viewOnly);
// The title of the alert of a connection that has ended.
std::string disconnectedTitle(std::string_view host);

// The toolbar. The Keys and Files buttons open menus: their titles end in
// kMenuMark; in the overflow menu they are submenus under their plain names.
inline constexpr std::string_view kDisplay = "Display";
inline constexpr std::string_view kQuality = "Quality";
inline constexpr std::string_view kFit = "Fit to window";
inline constexpr std::string_view kFullScreen = "Full screen";
inline constexpr std::string_view kExitFullScreen = "Exit full screen";
inline constexpr std::string_view kSendShortcuts = "Send shortcuts";
inline constexpr std::string_view kViewOnly = "View only";
inline constexpr std::string_view kKeys = "Keys";
inline constexpr std::string_view kFiles = "Files";
inline constexpr std::string_view kMenuMark = " \u25be";
inline constexpr std::string_view kRefresh = "Refresh";
// The window's command that closes it (Ctrl+W).
inline constexpr std::string_view kClose = "Close";
// The button of the controls that do not fit, and its accessible name.
inline constexpr std::string_view kOverflow = "\u00bb";
inline constexpr std::string_view kMore = "More";

// The display picker: "Display 2: 1920\u00d71080", " (main)" after the main
// one; then one entry for all of them.
std::string display(int number, int width, int height, bool main);
inline constexpr std::string_view kAllDisplays = "All displays";

// The Keys menu; the combinations are named by kit::title(KeyCombo).
inline constexpr std::string_view kSendCharacters = "Send characters as typed here";
std::string lockEntry(std::string_view host);

// The Files menu.
inline constexpr std::string_view kSendFiles = "Send files\u2026";
inline constexpr std::string_view kSendFolder = "Send a folder\u2026";
std::string getFiles(std::string_view host);
inline constexpr std::string_view kSavePicture = "Save a picture of the screen";
inline constexpr std::string_view kCancelTransfer = "Cancel transfer";
inline constexpr std::string_view kOpenDownloads = "Open Downloads folder";

// The file choosers of "Send files\u2026" and "Send a folder\u2026": their title and
// caption.
std::string sendFilesTo(std::string_view host);
std::string sendFolderTo(std::string_view host);

// The question before locking the remote computer.
std::string lockQuestion(std::string_view host);
inline constexpr std::string_view kLockDetail =
    "You won't be able to unlock it from here: someone at that computer has to sign in again.";
inline constexpr std::string_view kLock = "Lock";
inline constexpr std::string_view kCancel = "Cancel";

// The reconnecting card over the picture.
std::string connectionLost(std::string_view host);
inline constexpr std::string_view kReconnecting = "Reconnecting\u2026";

// The hint along the top of a full-screen window: where the toolbar is, and
// the shortcut that leaves full screen. One line joins the two with " · ";
// where it has no room, each is a line of its own.
std::array<std::string, 2> fullScreenHintLines();
std::string fullScreenHint();

// What a screen reader is told of a reconnect.
std::string lostReconnecting(std::string_view host);
std::string connectedAgain(std::string_view host);
std::string notConnectedAgain(std::string_view host);

}  // namespace app::viewerTexts

// The viewer window's hover hints.
namespace app::hints {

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

}  // namespace app::hints
