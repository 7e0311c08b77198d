#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace app {

class ViewerWindowController;

// The question a viewer window asks before it locks the remote computer
// (the Keys menu's "Lock <host> (Win+L)"): locking cannot be undone from
// here, so Cancel is the default answer and "Lock" the destructive one (the
// buttons' titles are viewerTexts::kCancel and kLock).
// The widgets show it as a window-modal message box and hand the answer to
// answered(). Main thread only.
struct LockConfirmation
{
    // "Lock <host>?"
    std::string title;
    std::string detail;

    static LockConfirmation about(std::string_view hostName);

    // The question ended: `lock` when "Lock" ended it. Locks the computer of
    // the session the window shows now (a successor after a reconnect);
    // nothing once the window is gone or closing. Gives whether the lock was
    // sent to the session.
    static bool answered(const std::weak_ptr<ViewerWindowController>& controller, bool lock);
};

}  // namespace app
