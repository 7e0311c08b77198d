#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/AppPlatform.hpp"

class QWidget;

namespace app {

// The application delegate's platform over Qt Widgets. The windows are the
// application's top-level widgets in the order their windows were made; a
// window's picture is QWidget::grab() of it, its content without the frame
// and title bar that the window manager draws. terminate() ends the event
// loop with QCoreApplication::exit(), which, unlike quit(), closes no window,
// so the shut-down still finds the viewers open. Main thread only.
//
// Widget tests derive from it to record what would end the process.
class QtAppPlatform : public AppPlatform
{
public:
    std::vector<Window> windows() override;
    void performClose(WindowId window) override;
    std::optional<kit::Bytes> png(WindowId window) override;
    void terminate() override;
    void printLine(std::string_view line) override;
    // Flushes standard output and error and ends the process with _Exit:
    // no destructor runs while other threads may still be working.
    void exit(int code) override;

    // Whether terminate() was called; a request made before the event loop
    // started is kept here, for the caller not to start the loop at all.
    bool terminateRequested() const { return m_terminateRequested; }

    static WindowId idOf(const QWidget& widget);
    // The identifiers (object names) of the active window and of the windows it
    // is a dialog of, up the chain; empty when no window of the program is
    // active.
    static std::vector<std::optional<std::string>> activeWindowChain();

private:
    static QWidget* find(WindowId window);

    bool m_terminateRequested = false;
};

}  // namespace app
