/*
 * Builds the lock question for a host, and acts on its answer against the window's current
 * session.
 */
#include "app/core/Viewer/Window/LockConfirmation.hpp"

#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/ViewerTexts.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

namespace app {

LockConfirmation LockConfirmation::about(std::string_view hostName)
{
    return LockConfirmation{viewerTexts::lockQuestion(hostName),
                            std::string(viewerTexts::kLockDetail)};
}

bool LockConfirmation::answered(const std::weak_ptr<ViewerWindowController>& controller, bool lock)
{
    const auto alive = controller.lock();
    // A Cancel answer, a window that is gone, or one that has finished sends nothing and gives
    // false.
    if (!lock || !alive || alive->isFinished()) {
        return false;
    }
    alive->session()->lockRemote();
    return true;
}

}  // namespace app
