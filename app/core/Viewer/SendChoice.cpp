/*
 * Builds the file chooser's settings for a host and, once the user has chosen, sends the paths
 * through whatever session the window holds at that moment.
 */
#include "app/core/Viewer/SendChoice.hpp"

#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/ViewerTexts.hpp"
#include "app/core/Viewer/ViewerWindowController.hpp"

namespace app {

SendChoice SendChoice::of(Kind kind, std::string_view hostName)
{
    const bool folder = kind == Kind::folder;
    return SendChoice{
        .kind = kind,
        .title = folder ? viewerTexts::sendFolderTo(hostName) : viewerTexts::sendFilesTo(hostName),
        .several = !folder,
    };
}

bool SendChoice::chosen(const std::weak_ptr<ViewerWindowController>& controller,
                        const std::vector<std::filesystem::path>& paths)
{
    const auto alive = controller.lock();
    // Locking the weak pointer means a window closed while the chooser was open sends nothing.
    if (paths.empty() || !alive || alive->isFinished()) {
        return false;
    }
    return alive->session()->sendFiles(paths);
}

}  // namespace app
