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
    // Where the window system places the window itself and never says where
    // (a Wayland compositor, which keeps the top left corner where it put it
    // as the window grows): the content size the window has there. The
    // program can neither move such a window back nor know its room beyond
    // that size. None where the program places its windows.
    virtual std::optional<viewerGeometry::Size> placedContent() const { return std::nullopt; }
    virtual void setContentSize(viewerGeometry::Size size) = 0;
    virtual void moveFrame(viewerGeometry::Point corner) = 0;
};

}  // namespace app
