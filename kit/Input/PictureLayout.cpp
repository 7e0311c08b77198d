/*
 * Maps view points onto the remote picture: fit and actualSize place the picture's frame in the
 * view, and clampedPixel scales an offset into that frame to a pixel index. pixel builds on it by
 * rejecting points outside the frame, and wire by encoding the pixel for the pointer records.
 */
#include "kit/Input/PictureLayout.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Messages/MouseCoordinates.hpp"

namespace kit {
namespace {

// The pixel index along one side for an offset into the drawn frame. The
// arithmetic stays in double until the value is inside 0...side - 1, since
// converting a NaN, infinite or huge double to int is undefined.
int pixelAlong(double offset, double drawn, int side)
{
    if (side < 1) {
        return 0;
    }
    // Example: a 1920-pixel side drawn 960 points wide at offset 480.7 gives floor(961.4) = 961;
    // infinite results are pulled to the ends by the clamp.
    double pixel = std::floor(static_cast<double>(side) * offset / drawn);
    if (std::isnan(pixel)) {
        pixel = 0;
    }
    return static_cast<int>(std::clamp(pixel, 0.0, static_cast<double>(side - 1)));
}

}  // namespace

PictureLayout PictureLayout::fit(int remoteWidth, int remoteHeight, ViewSize view)
{
    const double sx = view.width / remoteWidth;
    const double sy = view.height / remoteHeight;
    // Example: remote 1920x1080 in an 800x600 view gives sx 0.4167 and sy 0.5556, so the width
    // fills the view, drawn is 800x450, and the frame is centred 75 points down.
    ViewSize drawn = sy >= sx ? ViewSize{view.width, sx * remoteHeight}
                              : ViewSize{sy * remoteWidth, view.height};
    const ViewRect frame{(view.width - drawn.width) * 0.5, (view.height - drawn.height) * 0.5,
                         drawn.width, drawn.height};
    return PictureLayout{frame, remoteWidth, remoteHeight};
}

PictureLayout PictureLayout::actualSize(int remoteWidth, int remoteHeight, double backingScale)
{
    const ViewRect frame{0, 0, remoteWidth / backingScale, remoteHeight / backingScale};
    return PictureLayout{frame, remoteWidth, remoteHeight};
}

RemotePixel PictureLayout::clampedPixel(ViewPoint point) const
{
    // The negated tests also catch a NaN size, which then yields pixel 0,0.
    if (!(frame.width > 0) || !(frame.height > 0)) {
        return {};
    }
    return {pixelAlong(point.x - frame.minX(), frame.width, remoteWidth),
            pixelAlong(point.y - frame.minY(), frame.height, remoteHeight)};
}

std::optional<RemotePixel> PictureLayout::pixel(ViewPoint point) const
{
    const bool inside = frame.width > 0 && frame.height > 0 && frame.minX() <= point.x &&
                        point.x < frame.maxX() && frame.minY() <= point.y && point.y < frame.maxY();
    if (!inside) {
        return std::nullopt;
    }
    return clampedPixel(point);
}

WirePoint PictureLayout::wire(ViewPoint point) const
{
    const RemotePixel p = clampedPixel(point);
    return {MouseCoordinates::encode(p.x, remoteWidth),
            MouseCoordinates::encode(p.y, remoteHeight)};
}

double PictureLayout::screenPixelsPerRemotePixel(double backingScale) const
{
    if (remoteWidth < 1) {
        return 1.0;
    }
    return backingScale * frame.width / remoteWidth;
}

}  // namespace kit
