#pragma once

#include <optional>

#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {

// A viewer window's place and size as the controller's sizing and cascading
// (ViewerPlacement) and full screen read and set them, in logical pixels.
// Main thread only.
class WindowGeometry
{
public:
    virtual ~WindowGeometry() = default;
    // Whether the window is in full screen as far as it knows now: the
    // window manager has put it there.
    virtual bool inFullScreen() const = 0;
    virtual bool windowMaximized() const = 0;
    virtual bool windowVisible() const = 0;
    // The visible area of the window's screen, else the primary one's.
    virtual std::optional<viewerGeometry::Rect> visibleArea() const = 0;
    virtual double windowDevicePixelRatio() const = 0;
    // The frame, title bar included, and the title bar's height.
    virtual viewerGeometry::Rect frame() const = 0;
    virtual double titleBarHeight() const = 0;
    // The frame's width less the content's: its side borders.
    virtual double sideBorders() const { return 0; }
    // The window system places the window itself and never says where (a
    // Wayland compositor, which also keeps the top left corner where it put
    // it as the window grows): the program's moves do nothing there, so it
    // neither centres nor cascades the window.
    virtual bool systemPlaced() const { return false; }
    // Where the window system has placed the window (systemPlaced, once the
    // window shows): the content size it has there. The program can neither
    // move such a window back nor know its room beyond that size. None
    // elsewhere, and before the window shows.
    virtual std::optional<viewerGeometry::Size> placedContent() const { return std::nullopt; }
    // The first picture has sized the window, or left it as it is (full
    // screen, maximised, no screen): a window held back until its size is
    // known may show now.
    virtual void sizedToPicture() {}
    virtual void setContentSize(viewerGeometry::Size size) = 0;
    virtual void moveFrame(viewerGeometry::Point corner) = 0;
};

}  // namespace app
