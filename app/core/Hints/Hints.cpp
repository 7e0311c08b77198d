/*
 * Builds the table that pairs each hover hint with its dotted key, and the map that looks hints up
 * by key. The texts come from the area headers (main, list menu, viewer, keys, files, options,
 * dialogs), and the table only holds references to them. all() builds the map the first time it is
 * called, and find() goes through it.
 */
#include "app/core/Hints/Hints.hpp"

namespace app::hints {

// There are exactly 64 initialisers, one per array slot. One more fails to compile. One fewer
// compiles but leaves a slot with an empty key and an empty text. That slot would then add an ""
// key to the map, so a new hint needs the array size in the header raised as well.
const std::array<Hint, 64> kAll = {
    Hint{"Main.Connect", main::kConnect},
    Hint{"Main.ConnectToAddress", main::kConnectToAddress},
    Hint{"Main.Settings", main::kSettings},
    Hint{"Main.About", main::kAbout},
    Hint{"Main.Refresh", main::kRefresh},
    Hint{"Main.CancelConnecting", main::kCancelConnecting},
    Hint{"ListMenu.Connect", listMenu::kConnect},
    Hint{"ListMenu.Rename", listMenu::kRename},
    Hint{"ListMenu.PinToTop", listMenu::kPinToTop},
    Hint{"ListMenu.Unpin", listMenu::kUnpin},
    Hint{"ListMenu.WakeUp", listMenu::kWakeUp},
    Hint{"ListMenu.StopWaiting", listMenu::kStopWaiting},
    Hint{"ListMenu.Forget", listMenu::kForget},
    Hint{"ListMenu.CopyAddress", listMenu::kCopyAddress},
    Hint{"ListMenu.Remove", listMenu::kRemove},
    Hint{"Viewer.Display", viewer::kDisplay},
    Hint{"Viewer.OneDisplay", viewer::kOneDisplay},
    Hint{"Viewer.AllDisplays", viewer::kAllDisplays},
    Hint{"Viewer.Quality", viewer::kQuality},
    Hint{"Viewer.QualitySlowConnection", viewer::kQualitySlowConnection},
    Hint{"Viewer.QualitySpeed", viewer::kQualitySpeed},
    Hint{"Viewer.QualityBalanced", viewer::kQualityBalanced},
    Hint{"Viewer.QualityBest", viewer::kQualityBest},
    Hint{"Viewer.Fit", viewer::kFit},
    Hint{"Viewer.FullScreen", viewer::kFullScreen},
    Hint{"Viewer.SendShortcuts", viewer::kSendShortcuts},
    Hint{"Viewer.ViewOnly", viewer::kViewOnly},
    Hint{"Viewer.Keys", viewer::kKeys},
    Hint{"Viewer.Files", viewer::kFiles},
    Hint{"Viewer.Refresh", viewer::kRefresh},
    Hint{"Viewer.CancelReconnect", viewer::kCancelReconnect},
    Hint{"Keys.SendCharacters", keys::kSendCharacters},
    Hint{"Keys.WindowsKey", keys::kWindowsKey},
    Hint{"Keys.AltTab", keys::kAltTab},
    Hint{"Keys.CtrlAltDel", keys::kCtrlAltDel},
    Hint{"Keys.TaskManager", keys::kTaskManager},
    Hint{"Keys.ShowDesktop", keys::kShowDesktop},
    Hint{"Keys.Run", keys::kRun},
    Hint{"Keys.AltF4", keys::kAltF4},
    Hint{"Keys.PrintScreen", keys::kPrintScreen},
    Hint{"Keys.Lock", keys::kLock},
    Hint{"Files.SendFiles", files::kSendFiles},
    Hint{"Files.SendFolder", files::kSendFolder},
    Hint{"Files.GetFiles", files::kGetFiles},
    Hint{"Files.SavePicture", files::kSavePicture},
    Hint{"Files.CancelTransfer", files::kCancelTransfer},
    Hint{"Files.OpenDownloads", files::kOpenDownloads},
    Hint{"Options.Name", options::kName},
    Hint{"Options.SendShortcuts", options::kSendShortcuts},
    Hint{"Options.ShareClipboard", options::kShareClipboard},
    Hint{"Options.Smooth", options::kSmooth},
    Hint{"Options.SendCharacters", options::kSendCharacters},
    Hint{"Options.CommandSendsControl", options::kCommandSendsControl},
    Hint{"Options.ShowTooltips", options::kShowTooltips},
    Hint{"Options.Tailscale", options::kTailscale},
    Hint{"Options.Save", options::kSave},
    Hint{"Options.Cancel", options::kCancel},
    Hint{"Dialogs.PasswordConnect", dialogs::kPasswordConnect},
    Hint{"Dialogs.PasswordCancel", dialogs::kPasswordCancel},
    Hint{"Dialogs.RememberComputer", dialogs::kRememberComputer},
    Hint{"Dialogs.AddressConnect", dialogs::kAddressConnect},
    Hint{"Dialogs.AddressCancel", dialogs::kAddressCancel},
    Hint{"Dialogs.Rename", dialogs::kRename},
    Hint{"Dialogs.RenameCancel", dialogs::kRenameCancel},
};

// Callers may hold the returned reference for the life of the program. Its keys and texts view
// constexpr strings, so they never dangle.
const std::map<std::string_view, std::string_view>& all()
{
    // A function-local static is built once, on the first call. C++ makes that first build
    // thread-safe, so any thread may call all().
    static const std::map<std::string_view, std::string_view> byKey = [] {
        std::map<std::string_view, std::string_view> map;
        for (const Hint& hint : kAll) {
            // emplace keeps the first text when a key repeats. A duplicated key in kAll would
            // silently hide the later hint from find(), though it stays in kAll.
            map.emplace(hint.key, hint.text);
        }
        return map;
    }();
    return byKey;
}

// The key is matched exactly and case-sensitively: "main.connect" is not found, "Main.Connect" is.
std::optional<std::string_view> find(std::string_view key)
{
    const auto& map = all();
    const auto found = map.find(key);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace app::hints
