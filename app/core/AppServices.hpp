#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace app {

// The process-wide services that the application delegate starts at launch
// and stops at shut-down, over what the main window's model, the viewer
// windows and the demo host hold. Every call is made on the main thread.
class AppServices
{
public:
    // An open viewer window as the shut-down sees it.
    class Viewer
    {
    public:
        virtual ~Viewer() = default;
        // Writes the log line of a viewer closed for the reason `by`.
        virtual void logClosed(std::string_view by) = 0;
        // Closes the session and the window, and leaves the list of viewers.
        virtual void tearDown() = 0;
    };

    virtual ~AppServices() = default;

    // Installs the hook through which each signed-in session that the main
    // window's model hands on becomes a viewer window.
    virtual void installViewerHook() = 0;
    // Starts the built-in demo host and opens a viewer of it; reports its
    // own failure.
    virtual void startDemo() = 0;
    // Stops the work that runs beside the windows (the main window's
    // discovery, its periodic tick and its sign-ins, whose open questions
    // are answered, and the update checks) and waits a moment for their
    // threads.
    virtual void stopBackgroundWork() = 0;
    // The open viewer windows, as a snapshot: tearing one down does not
    // change the list handed out.
    virtual std::vector<std::shared_ptr<Viewer>> viewers() = 0;
    // Whether file transfers discarded their partial files within `timeout`
    // seconds.
    virtual bool waitForTransfers(double timeout) = 0;
    // Whether the settings saves queued so far finished within `timeout`
    // seconds.
    virtual bool waitForSettingsSaves(double timeout) = 0;
    // Removes the demo host's folder, for a process about to end at once,
    // without the destructors that would remove it.
    virtual void removeDemoFolder() = 0;
};

}  // namespace app
