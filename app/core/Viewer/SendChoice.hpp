#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class ViewerWindowController;

// What the Files menu's "Send files…" and "Send a folder…" let the user
// choose: several files, or one folder, with the chooser titled after the
// remote computer. The widgets show the chooser window-modal on the viewer
// window and hand the choice to chosen(). Main thread only.
struct SendChoice
{
    enum class Kind
    {
        files,
        folder
    };

    Kind kind = Kind::files;
    // "Send files to <host>" or "Send a folder to <host>"; the chooser's
    // title and its caption.
    std::string title;
    // Several files may be chosen; a folder is always one.
    bool several = true;

    static SendChoice of(Kind kind, std::string_view hostName);

    // The chooser ended with `paths` (none when it was cancelled). Sends
    // them with the session the window shows now (a successor after a
    // reconnect); nothing once the window is gone or closing, or for an
    // empty choice. Gives whether a transfer started.
    static bool chosen(const std::weak_ptr<ViewerWindowController>& controller,
                       const std::vector<std::filesystem::path>& paths);
};

}  // namespace app
