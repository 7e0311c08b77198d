#pragma once

#include <memory>
#include <vector>

#include "app/core/Settings/SettingsDraft.hpp"
#include "app/core/Viewer/Window/SendChoice.hpp"
#include "app/core/Viewer/Window/ShortcutCapture.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {

class ViewerWindowController;

// The open viewer window controllers in the order they were made
// (ViewerWindowController::List), the capture of system shortcuts they
// share, and the folders their choosers of files to send last opened in. A controller joins the
// capture as it enters the list and leaves it as it leaves the list. The list holds its
// controllers; they leave it at their tear-down. Main thread only.
class ViewerWindowList final
{
public:
    void add(std::shared_ptr<ViewerWindowController> controller);
    void remove(const ViewerWindowController* controller);
    const std::vector<std::shared_ptr<ViewerWindowController>>& all() const
    {
        return m_controllers;
    }
    // The frames of the visible windows of the controllers other than
    // `controller`.
    std::vector<viewerGeometry::Rect> otherFrames(const ViewerWindowController* controller) const;
    // Applies a change of the viewer settings to every open viewer; a change
    // that turns Send shortcuts on turns it on in every viewer that can
    // capture.
    void settingsChanged(SettingsChange change);
    // The capture of system shortcuts the viewers share, which picks the
    // window that captures; it works only once the widgets say it can.
    ShortcutCapture& shortcutCapture() { return m_capture; }
    // Where each kind of chooser of what to send was last used, in any
    // viewer of this run (SendChoice).
    SendChoice::Folders& sendFolders() { return m_sendFolders; }

private:
    // Outlives the controllers it knows.
    ShortcutCapture m_capture{false};
    std::vector<std::shared_ptr<ViewerWindowController>> m_controllers;
    SendChoice::Folders m_sendFolders;
};

}  // namespace app
