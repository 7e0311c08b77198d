/*
 * Builds the file chooser's settings for sending files or one folder, and handles its result. of()
 * opens the chooser in the folder last used for that kind while it is still a directory, else at
 * home. chosen() records where the choice was made, then sends only if the sender still exists.
 */
#include "app/core/Viewer/Window/SendChoice.hpp"

#include <system_error>

#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

SendChoice SendChoice::of(Kind kind, std::string_view hostName, const std::filesystem::path& home,
                          const Folders& folders)
{
    const bool folder = kind == Kind::folder;
    const std::filesystem::path& last = folders.of(kind);
    std::error_code error;
    // The error_code overload does not throw, so a failed check counts as missing and the chooser
    // opens at home.
    const bool lastThere = !last.empty() && std::filesystem::is_directory(last, error);
    return SendChoice{
        .kind = kind,
        .title = folder ? viewerTexts::sendFolderTo(hostName) : viewerTexts::sendFilesTo(hostName),
        .several = !folder,
        .folder = lastThere ? last : home,
    };
}

bool SendChoice::chosen(Kind kind, const std::weak_ptr<Sender>& sender,
                        const std::vector<std::filesystem::path>& paths, Folders& last)
{
    // The folder is remembered even when the sender is gone, so the next chooser of that kind
    // opens there.
    if (!paths.empty()) {
        // A folder is chosen from inside its parent, as files are.
        last.of(kind) = paths.front().parent_path();
    }
    const auto alive = sender.lock();
    if (paths.empty() || !alive) {
        return false;
    }
    return alive->sendChosen(paths);
}

}  // namespace app
