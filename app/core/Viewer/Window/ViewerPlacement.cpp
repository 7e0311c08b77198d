/*
 * Sizes a viewer window once from its first suitable picture and moves it off the other viewer
 * windows. pictureChanged latches m_sized, so sizeTo runs at most once for this object. sizeTo
 * gathers the visible area, pixel ratio, borders, title bar and widths into a SizingInput and sets
 * the content size. Unless the window system places windows, it then centres the window and
 * cascades it. cascade asks for the other frames at each call, moves the window and shortens it
 * when the cascaded height differs.
 */
#include "app/core/Viewer/Window/ViewerPlacement.hpp"

#include <cmath>
#include <utility>

#include "app/core/Viewer/Window/WindowGeometry.hpp"

namespace app {

namespace geo = viewerGeometry;

ViewerPlacement::ViewerPlacement(WindowGeometry& window, OtherFrames others, double toolbarMinWidth,
                                 double statsRoom)
    : m_window(window),
      m_others(std::move(others)),
      m_toolbarMinWidth(toolbarMinWidth),
      m_statsRoom(statsRoom)
{}

void ViewerPlacement::pictureChanged(int width, int height, bool displayPending,
                                     const std::optional<kit::ScreenInfo>& screen)
{
    // m_sized is set before sizeTo runs, so a window in full screen, maximised or without a
    // visible area at that moment is never sized later.
    if (!m_sized && geo::readyToSize(width, height, displayPending, screen)) {
        m_sized = true;
        sizeTo(width, height);
        // Told even when sizeTo returned early.
        m_window.sizedToPicture();
    }
}

void ViewerPlacement::sizeTo(int width, int height)
{
    if (m_window.inFullScreen() || m_window.windowMaximized()) {
        return;
    }
    const auto visible = m_window.visibleArea();
    if (!visible) {
        return;
    }
    geo::SizingInput input;
    input.visible = *visible;
    input.devicePixelRatio = m_window.windowDevicePixelRatio();
    input.titleBar = m_window.titleBarHeight();
    input.sideBorders = m_window.sideBorders();
    input.pictureWidth = width;
    input.pictureHeight = height;
    input.statsRoom = m_statsRoom;
    input.toolbarMinWidth = m_toolbarMinWidth;
    input.placed = m_window.placedContent();
    m_window.setContentSize(geo::contentSize(input));
    // A system-placed window keeps the new size but is neither centred nor cascaded.
    if (m_window.systemPlaced()) {
        return;
    }
    // Read after setContentSize, so the window is centred using the frame as it is then.
    const auto frame = m_window.frame();
    m_window.moveFrame(geo::centred(*visible, frame.width, frame.height));
    // Cascading starts from the centred position.
    cascade();
}

void ViewerPlacement::cascade()
{
    if (m_window.systemPlaced()) {
        return;
    }
    const auto frame = m_window.frame();
    const double titleBar = m_window.titleBarHeight();
    std::optional<geo::CascadeArea> area;
    if (const auto visible = m_window.visibleArea()) {
        // Without a visible area, geo::cascade gets no area to keep the frame in.
        area = geo::CascadeArea{*visible, titleBar + geo::kMinHeight};
    }
    const auto placed = geo::cascade(frame, titleBar, m_others(), area);
    // Example: frame width 800, side borders 2, title bar 28, and a frame shortened to height 500
    // give a content size of 798 by 472.
    if (placed.height != frame.height) {
        m_window.setContentSize(
            geo::Size{static_cast<int>(std::lround(frame.width - m_window.sideBorders())),
                      static_cast<int>(std::lround(placed.height - titleBar))});
    }
    m_window.moveFrame(geo::Point{placed.x, placed.y});
}

}  // namespace app
