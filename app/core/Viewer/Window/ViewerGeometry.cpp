#include "app/core/Viewer/Window/ViewerGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace app::viewerGeometry {

namespace {

// A frame wider or taller than the area is the window manager's to place
// (before the window is shown its frame is not known yet).
Point keptInside(Point corner, const Rect& area, double frameWidth, double frameHeight)
{
    if (frameWidth <= area.width) {
        corner.x = std::clamp(corner.x, area.x, area.x + area.width - frameWidth);
    }
    if (frameHeight <= area.height) {
        corner.y = std::clamp(corner.y, area.y, area.y + area.height - frameHeight);
    }
    return corner;
}

// One cascade step of `frame`, whose full height is `height`: down by
// `step`, and right by as much of it as the frame has room for. A frame with
// no room left below ends at the area's bottom, shorter, so that the window
// stays wholly in sight; past its minimum height the steps start again at
// the area's top, at its full height.
Rect stepped(Rect frame, double height, double step, const CascadeArea& area)
{
    const Rect& visible = area.visible;
    const double rightmost = visible.x + visible.width - frame.width;
    const double bottom = visible.y + visible.height;
    frame.x = std::max(frame.x, std::min(frame.x + step, rightmost));
    frame.y += step;
    frame.height = std::min(height, bottom - frame.y);
    if (frame.height < std::min(height, area.minimumHeight)) {
        frame.y = visible.y;
        frame.height = height;
    }
    return frame;
}

}  // namespace

Rect cascade(Rect frame, double step, const std::vector<Rect>& others,
             const std::optional<CascadeArea>& area)
{
    const double height = frame.height;
    if (area) {
        const Point corner =
            keptInside(Point{frame.x, frame.y}, area->visible, frame.width, frame.height);
        frame.x = corner.x;
        frame.y = corner.y;
    }
    for (std::size_t round = 0; round < others.size(); ++round) {
        const bool covered = std::ranges::any_of(others, [&](const Rect& other) {
            return std::abs(other.x - frame.x) < kCascadeTolerance &&
                   std::abs(other.y - frame.y) < kCascadeTolerance;
        });
        if (!covered) {
            break;
        }
        if (area) {
            frame = stepped(frame, height, step, *area);
        } else {
            frame.x += step;
            frame.y += step;
        }
    }
    return frame;
}

double pictureFactor(const SizingInput& input)
{
    const double scale = input.devicePixelRatio > 0 ? input.devicePixelRatio : 1;
    const double width = input.pictureWidth / scale;
    const double height = input.pictureHeight / scale;
    double factor =
        std::min({1.0, input.visible.width * kScreenShare / width,
                  (input.visible.height * kScreenShare - input.titleBar - kToolbarBand) / height});
    if (input.placed) {
        factor = std::min(
            {factor, input.placed->width / width, (input.placed->height - kToolbarBand) / height});
    }
    // A visible area smaller than the title bar and the toolbar leaves no
    // room at all; the window still shows a small picture.
    return std::max(factor, kSmallestFactor);
}

Size contentSize(const SizingInput& input)
{
    const double scale = input.devicePixelRatio > 0 ? input.devicePixelRatio : 1;
    const double factor = pictureFactor(input);
    const double pictureWide = std::round(input.pictureWidth / scale * factor);
    const double pictureHigh = std::round(input.pictureHeight / scale * factor);
    const double toolbarWide =
        std::min(input.visible.width - input.sideBorders, input.statsRoom + input.toolbarMinWidth);
    double width = std::max({pictureWide, toolbarWide, double(kMinWidth)});
    double height = std::max(pictureHigh + kToolbarBand, double(kMinHeight));
    if (input.placed) {
        width = std::min(width, double(input.placed->width));
        height = std::min(height, double(input.placed->height));
    }
    return Size{static_cast<int>(width), static_cast<int>(height)};
}

Point centred(const Rect& visible, double frameWidth, double frameHeight)
{
    return Point{std::round(visible.x + (visible.width - frameWidth) / 2),
                 std::round(visible.y + (visible.height - frameHeight) / 2)};
}

bool readyToSize(int pictureWidth, int pictureHeight, bool displayPending,
                 const std::optional<kit::ScreenInfo>& screen)
{
    if (displayPending || pictureWidth <= 0 || pictureHeight <= 0) {
        return false;
    }
    return !screen || (screen->width == pictureWidth && screen->height == pictureHeight);
}

std::optional<bool> revealToolbar(double distance, bool shown, bool menuOpen)
{
    if (distance <= kRevealDistance) {
        return true;
    }
    if (distance > kHideDistance && shown && !menuOpen) {
        return false;
    }
    return std::nullopt;
}

}  // namespace app::viewerGeometry
