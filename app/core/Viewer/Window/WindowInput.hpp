#pragma once

#include <vector>

#include "kit/Input/KeyOutput.hpp"

namespace app {

// A viewer window's keyboard and input as its controller drives them: the
// keys held, the lock state, whether the picture view sends input, the
// capture of system shortcuts, and what decides whether the window takes
// keys. Main thread only.
class WindowInput
{
public:
    virtual ~WindowInput() = default;
    // The window is the active window (it has the keyboard).
    virtual bool isActive() const = 0;
    // The key-ups of every key the view holds down.
    virtual std::vector<kit::KeyOutput> releaseAllKeys() = 0;
    virtual bool capsLockOn() const = 0;
    // The picture view turns local input into remote input, or not.
    virtual void setSendsInput(bool /*on*/) {}
    // Takes system shortcuts for the remote computer (the keyboard grab) or
    // gives them back.
    virtual void setShortcutCapture(bool /*on*/) {}
    // A dialog of the window is up; the window is minimised.
    virtual bool dialogShown() const { return false; }
    virtual bool windowMinimized() const { return false; }
};

}  // namespace app
