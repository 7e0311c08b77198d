#include "app/core/Viewer/Input/PictureGeometry.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Input/CursorScale.hpp"

namespace app {

std::optional<kit::PictureLayout> PictureGeometry::layout(int width, int height,
                                                          kit::ViewSize bounds, bool fit,
                                                          double scale, kit::ViewPoint origin)
{
    if (width <= 0 || height <= 0 || !(bounds.width > 0) || !(bounds.height > 0) || !(scale > 0)) {
        return std::nullopt;
    }
    kit::PictureLayout result;
    if (fit) {
        result = kit::PictureLayout::fit(width, height, bounds);
    } else {
        result = kit::PictureLayout::actualSize(width, height, scale);
        result.frame.x = snapped(std::max(0.0, (bounds.width - result.frame.width) * 0.5), scale);
        result.frame.y = snapped(std::max(0.0, (bounds.height - result.frame.height) * 0.5), scale);
    }
    result.frame = deviceFrame(result.frame, scale, origin);
    if (!(result.frame.width > 0) || !(result.frame.height > 0)) {
        return std::nullopt;
    }
    return result;
}

kit::ViewRect PictureGeometry::deviceFrame(kit::ViewRect frame, double scale, kit::ViewPoint origin)
{
    // In device pixels of the window, where the grid is. A view that starts
    // inside a device pixel (at a fractional scale) owns the pixels from the
    // nearest one on, halves going down and right, as Qt rounds its region;
    // the frame's offsets from there go to the nearest device pixel, halves
    // up and left. kSlack keeps a half that arrives a rounding error above
    // one a half.
    constexpr double kSlack = 1e-6;
    const double originX = origin.x * scale;
    const double originY = origin.y * scale;
    const double left = std::floor(originX + 0.5) + std::ceil(frame.x * scale - 0.5 - kSlack);
    const double top = std::floor(originY + 0.5) + std::ceil(frame.y * scale - 0.5 - kSlack);
    const double width = std::round(frame.width * scale);
    const double height = std::round(frame.height * scale);
    if (!(width > 0) || !(height > 0)) {
        return {};
    }
    return {(left - originX) / scale, (top - originY) / scale, width / scale, height / scale};
}

kit::ViewSize PictureGeometry::shownSize(kit::ViewSize size, double scale, kit::ViewPoint origin,
                                         kit::ViewSize windowPoints,
                                         std::optional<kit::ViewSize> windowPixels)
{
    if (!(scale > 0)) {
        return size;
    }
    // The device pixel an edge at `at` points lies before: Qt's rounding of
    // a widget's edges onto the device.
    const auto edge = [scale](double at) { return std::floor(at * scale + 0.5); };
    kit::ViewSize window{edge(windowPoints.width), edge(windowPoints.height)};
    if (windowPixels) {
        window = {std::min(window.width, windowPixels->width),
                  std::min(window.height, windowPixels->height)};
    }
    const auto along = [&](double from, double length, double windowEnd) {
        const double end = std::min(edge(from + length), windowEnd);
        return std::max(0.0, (end - edge(from)) / scale);
    };
    return {along(origin.x, size.width, window.width), along(origin.y, size.height, window.height)};
}

kit::ViewPoint PictureGeometry::pointerPoint(kit::ViewPoint point, double scale,
                                             kit::ViewPoint origin,
                                             const std::optional<kit::PictureLayout>& layout)
{
    // A position on a pixel's edge may come a rounding error short of it
    // (100.666... x 1.5 at a scale of 1.5): within kSlack it counts as on it.
    constexpr double kSlack = 1e-6;
    auto centre = [scale](double value, double from) {
        return (std::floor(value * scale + kSlack) + 0.5) / scale - from;
    };
    kit::ViewPoint result{centre(point.x, origin.x), centre(point.y, origin.y)};
    if (!layout) {
        return result;
    }
    // `at`, a device pixel's centre, on the frame's first or last device
    // pixel along a side: the centre of the picture's first or last pixel.
    const auto edge = [scale](double at, double start, double length, int pixels) {
        const double devicePixels = std::round(length * scale);
        if (pixels < 1 || devicePixels < 1) {
            return at;
        }
        const double pixel = std::floor((at - start) * scale);
        if (pixel == 0) {
            return start + length / (2.0 * pixels);
        }
        if (pixel == devicePixels - 1) {
            return start + length - length / (2.0 * pixels);
        }
        return at;
    };
    const kit::ViewRect& frame = layout->frame;
    result.x = edge(result.x, frame.x, frame.width, layout->remoteWidth);
    result.y = edge(result.y, frame.y, frame.height, layout->remoteHeight);
    return result;
}

std::optional<kit::ViewPoint> PictureGeometry::pointerInView(
    kit::ViewPoint point, double scale, kit::ViewPoint origin, kit::ViewSize size,
    const std::optional<kit::PictureLayout>& layout)
{
    // The device pixels the view owns, as deviceFrame() counts them: from
    // the first one it starts in (halves down and right), as many as its size
    // rounds to. At a fractional scale a view that starts on a half pixel
    // owns a last pixel whose centre lies past its size in points.
    constexpr double kSlack = 1e-6;
    const auto inside = [scale](double value, double from, double length) {
        const double pixel = std::floor(value * scale + kSlack);
        const double first = std::floor(from * scale + 0.5);
        return pixel >= first && pixel < first + std::round(length * scale);
    };
    if (!inside(point.x, origin.x, size.width) || !inside(point.y, origin.y, size.height)) {
        return std::nullopt;
    }
    return pointerPoint(point, scale, origin, layout);
}

double PictureGeometry::snapped(double value, double scale)
{
    return std::round(value * scale) / scale;
}

kit::ViewSize PictureGeometry::documentSize(kit::ViewSize visible, int width, int height, bool fit,
                                            double scale)
{
    if (fit || width <= 0 || height <= 0) {
        return visible;
    }
    return {std::max(visible.width, width / scale), std::max(visible.height, height / scale)};
}

double PictureGeometry::ratio(const std::optional<kit::PictureLayout>& layout, double scale)
{
    return layout ? layout->screenPixelsPerRemotePixel(scale) : 1.0;
}

PictureGeometry::Filters PictureGeometry::filters(const std::optional<kit::PictureLayout>& layout,
                                                  double scale, bool smooth)
{
    Filters result;
    if (layout && ratio(layout, scale) < 0.999999) {
        result.minification = Filter::trilinear;
    }
    result.magnification = smooth ? Filter::linear : Filter::nearest;
    return result;
}

bool PictureGeometry::smoothPaint(const Filters& filters, double ratio)
{
    constexpr double kSame = 1e-6;
    if (ratio < 1 - kSame) {
        return filters.minification != Filter::nearest;
    }
    if (ratio > 1 + kSame) {
        return filters.magnification != Filter::nearest;
    }
    return false;
}

int PictureGeometry::halfSteps(double ratio)
{
    int steps = 0;
    while (steps < kMaxHalfSteps && ratio * std::ldexp(1.0, steps) < 0.5) {
        ++steps;
    }
    return steps;
}

double PictureGeometry::cursorFactor(const std::optional<kit::PictureLayout>& layout, double scale)
{
    return kit::CursorScale::factor(ratio(layout, scale));
}

PictureGeometry::CursorImage PictureGeometry::cursorImage(int pixelWidth, int pixelHeight, int hotX,
                                                          int hotY, double factor, double scale)
{
    const double k = factor / scale;
    CursorImage image;
    image.width = pixelWidth * k;
    image.height = pixelHeight * k;
    image.hotX = std::max(0.0, std::min(image.width - 1, hotX * k));
    image.hotY = std::max(0.0, std::min(image.height - 1, hotY * k));
    return image;
}

}  // namespace app
