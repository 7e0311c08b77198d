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
// remote computer and opened in the folder last used for that kind of
// choice in this run of the program (the home folder at first). The widgets
// show the chooser window-modal on the viewer window and hand the choice to
// chosen(). Main thread only.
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

    // Where the chooser opens.
    std::filesystem::path folder;

    // `home` is where the first chooser of each kind opens.
    static SendChoice of(Kind kind, std::string_view hostName, const std::filesystem::path& home);

    // The chooser of `kind` ended with `paths` (none when it was
    // cancelled). The folder they were chosen in is where the next chooser
    // of that kind opens. Sends them with the session the window shows now
    // (a successor after a reconnect); nothing once the window is gone or
    // closing, or for an empty choice. Gives whether a transfer started.
    static bool chosen(Kind kind, const std::weak_ptr<ViewerWindowController>& controller,
                       const std::vector<std::filesystem::path>& paths);
    // Forgets the folders last used: every kind opens at home again.
    static void forgetFolders();
};

}  // namespace app
