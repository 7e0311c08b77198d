#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// What the Files menu's "Send files…" and "Send a folder…" let the user
// choose: several files, or one folder, with the chooser titled after the
// remote computer and opened in the folder last used for that kind of
// choice in this run of the program (the home folder at first), which the
// open viewers keep (ViewerWindowController::List::sendFolders). The widgets show the
// chooser window-modal on the viewer window and hand the choice to
// chosen(). Main thread only.
struct SendChoice
{
    enum class Kind
    {
        files,
        folder
    };

    // The folder each kind of choice was last made in; empty at first.
    struct Folders
    {
        std::filesystem::path files;
        std::filesystem::path folder;

        std::filesystem::path& of(Kind kind) { return kind == Kind::folder ? folder : files; }
        const std::filesystem::path& of(Kind kind) const
        {
            return kind == Kind::folder ? folder : files;
        }
    };

    // What a choice is sent with: the viewer window's controller
    // (ViewerWindowController), which sends with the session the window
    // shows now and sends nothing once the window is closing.
    class Sender
    {
    public:
        // Gives whether a transfer started.
        virtual bool sendChosen(const std::vector<std::filesystem::path>& paths) = 0;

    protected:
        ~Sender() = default;
    };

    Kind kind = Kind::files;
    // "Send files to <host>" or "Send a folder to <host>"; the chooser's
    // title and its caption.
    std::string title;
    // Several files may be chosen; a folder is always one.
    bool several = true;

    // Where the chooser opens.
    std::filesystem::path folder;

    // Opens in the folder of `last` for `kind` while it is one, else at
    // `home`.
    static SendChoice of(Kind kind, std::string_view hostName, const std::filesystem::path& home,
                         const Folders& last);

    // The chooser of `kind` ended with `paths` (none when it was
    // cancelled). The folder they were chosen in is kept in `last`: the
    // next chooser of that kind opens there. Sends them with the session the
    // window shows now (a successor after a reconnect) through `sender`;
    // nothing once the window is gone or closing, or for an empty choice.
    // Gives whether a transfer started.
    static bool chosen(Kind kind, const std::weak_ptr<Sender>& sender,
                       const std::vector<std::filesystem::path>& paths, Folders& last);
};

}  // namespace app
