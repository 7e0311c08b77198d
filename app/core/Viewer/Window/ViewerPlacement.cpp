#include "app/core/Viewer/Window/ViewerPlacement.hpp"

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
    if (!m_sized && geo::readyToSize(width, height, displayPending, screen)) {
        m_sized = true;
        sizeTo(width, height);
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
    input.minimum = geo::Size{
        geo::minimumWidth(m_toolbarMinWidth, visible->width - input.sideBorders), geo::kMinHeight};
    input.placed = m_window.placedContent();
    m_window.setContentSize(geo::contentSize(input));
    const auto frame = m_window.frame();
    m_window.moveFrame(geo::centred(*visible, frame.width, frame.height));
    cascade();
}

void ViewerPlacement::cascade()
{
    const auto frame = m_window.frame();
    std::optional<geo::FrameBounds> bounds;
    if (const auto visible = m_window.visibleArea()) {
        bounds = geo::FrameBounds{*visible, frame.width, frame.height};
    }
    m_window.moveFrame(
        geo::cascade(geo::Point{frame.x, frame.y}, m_window.titleBarHeight(), m_others(), bounds));
}

}  // namespace app
