/*
 * Holds the open viewer controllers and ties each one to the shared shortcut capture for as long
 * as it is held. It tells a controller where the other visible windows are, and passes each
 * settings change on to every controller.
 */
#include "app/core/Viewer/Window/ViewerWindowList.hpp"

#include <utility>

#include "app/core/Viewer/Window/ViewerWindowController.hpp"

namespace app {

void ViewerWindowList::add(std::shared_ptr<ViewerWindowController> controller)
{
    m_capture.join(*controller->m_sendShortcuts);
    m_controllers.push_back(std::move(controller));
}

// The capture is left first: the list may hold the controller's last
// reference.
void ViewerWindowList::remove(const ViewerWindowController* controller)
{
    m_capture.leave(*controller->m_sendShortcuts);
    std::erase_if(m_controllers,
                  [controller](const auto& open) { return open.get() == controller; });
}

std::vector<viewerGeometry::Rect> ViewerWindowList::otherFrames(
    const ViewerWindowController* controller) const
{
    std::vector<viewerGeometry::Rect> others;
    for (const auto& open : m_controllers) {
        if (open.get() != controller && open->window() != nullptr &&
            open->window()->windowVisible()) {
            others.push_back(open->window()->frame());
        }
    }
    return others;
}

void ViewerWindowList::settingsChanged(SettingsChange change)
{
    // The loop runs over a copy, which keeps the loop and each controller alive should a
    // controller's handling add or remove entries.
    const auto open = m_controllers;
    for (const auto& controller : open) {
        controller->settingsChanged(change);
    }
}

}  // namespace app
