#include "app/core/Viewer/Window/ViewerGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace app::viewerGeometry {

Point keptInside(Point corner, const FrameBounds& bounds)
{
    const Rect& area = bounds.visible;
    // A frame wider or taller than the area is the window manager's to
    // place (before the window is shown its frame is not known yet).
    if (bounds.frameWidth <= area.width) {
        corner.x = std::clamp(corner.x, area.x, area.x + area.width - bounds.frameWidth);
    }
    if (bounds.frameHeight <= area.height) {
        corner.y = std::clamp(corner.y, area.y, area.y + area.height - bounds.frameHeight);
    }
    return corner;
}

namespace {

// One cascade step from `corner`: down by `step`, and right by as much of it
// as the frame has room for. A frame that has no room left below may go past
// the bottom edge, as window managers let a window do, as long as its title
// bar (`step` high) stays on the area; past that the steps start again at the
// area's top.
Point stepped(Point corner, double step, const FrameBounds& bounds)
{
    const Rect& area = bounds.visible;
    const double rightmost = area.x + area.width - bounds.frameWidth;
    Point next{std::max(corner.x, std::min(corner.x + step, rightmost)), corner.y + step};
    if (next.y + step > area.y + area.height) {
        next.y = area.y;
    }
    return next;
}

}  // namespace

Point cascade(Point corner, double step, const std::vector<Rect>& others,
              const std::optional<FrameBounds>& bounds)
{
    if (bounds) {
        corner = keptInside(corner, *bounds);
    }
    for (std::size_t round = 0; round < others.size(); ++round) {
        const bool covered = std::ranges::any_of(others, [&](const Rect& other) {
            return std::abs(other.x - corner.x) < kCascadeTolerance &&
                   std::abs(other.y - corner.y) < kCascadeTolerance;
        });
        if (!covered) {
            break;
        }
        corner = bounds ? stepped(corner, step, *bounds) : Point{corner.x + step, corner.y + step};
    }
    return corner;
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
    double width = std::max({pictureWide, toolbarWide, double(input.minimum.width)});
    double height = std::max(pictureHigh + kToolbarBand, double(input.minimum.height));
    if (input.placed) {
        width = std::min(width, double(input.placed->width));
        height = std::min(height, double(input.placed->height));
    }
    return Size{static_cast<int>(width), static_cast<int>(height)};
}

int minimumWidth(double toolbarMinWidth, double room)
{
    const int toolbar = static_cast<int>(std::ceil(toolbarMinWidth));
    if (room < toolbar) {
        return std::max(1, static_cast<int>(std::floor(room)));
    }
    return std::max(kMinWidth, toolbar);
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
