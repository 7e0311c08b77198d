#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Util/Bytes.hpp"

namespace app {

// What the application delegate needs of the window system and the process.
// The program's implementation sits over Qt; tests record the calls. Every
// call is made on the main thread.
class AppPlatform
{
public:
    // Names a top-level window for as long as it exists.
    using WindowId = std::uintptr_t;

    struct Window
    {
        WindowId id = 0;
        std::string title;
        bool visible = false;
    };

    virtual ~AppPlatform() = default;

    // The application's top-level windows, in the window system's order.
    virtual std::vector<Window> windows() = 0;
    // Asks a window to close as its close button would; it may refuse.
    virtual void performClose(WindowId window) = 0;
    // A PNG picture of the window's content; nothing when the window is gone
    // or cannot be pictured.
    virtual std::optional<kit::Bytes> png(WindowId window) = 0;
    // Asks the application to end normally: its event loop stops and the
    // shut-down runs after it. Calling it again changes nothing.
    virtual void terminate() = 0;
    // Writes `line` and a line feed to standard output and flushes it.
    virtual void printLine(std::string_view line) = 0;
    // Ends the process at once with `code`; nothing of the shut-down runs.
    // Does not return in the program.
    virtual void exit(int code) = 0;
};

}  // namespace app
