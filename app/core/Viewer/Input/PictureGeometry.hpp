#pragma once

#include <optional>

#include "kit/Input/PictureLayout.hpp"
#include "kit/Input/ViewGeometry.hpp"

namespace app {

// Where and how the remote view draws the picture: its place in the view
// (fitted, or one remote pixel per device pixel), the size the scroll view
// gives the view, the scaling filters and the size of the remote cursor.
// Sizes are in the view's points; `scale` is the backing scale (device pixels
// per point). Pure functions.
struct PictureGeometry
{
    PictureGeometry() = delete;

    enum class Filter
    {
        nearest,
        linear,
        // Linear between two sizes of the picture. Drawn here as linear from
        // a copy halved `halfSteps` times, since the painter has no such
        // filter.
        trilinear,
    };

    struct Filters
    {
        Filter minification = Filter::linear;
        Filter magnification = Filter::linear;
        bool operator==(const Filters&) const = default;
    };

    // The remote cursor image in points, with its hot spot.
    struct CursorImage
    {
        double width = 0;
        double height = 0;
        double hotX = 0;
        double hotY = 0;
        bool operator==(const CursorImage&) const = default;
    };

    // The picture of `width` x `height` remote pixels in a view of `bounds`:
    // fitted (keeping its aspect, centred, scaled up or down), or at 1:1
    // centred when the view is larger, the centring offsets on whole device
    // pixels. The frame is then put on the device pixels it is painted on
    // (deviceFrame): the painter draws into exactly this frame and the
    // pointer is mapped through it, so the device pixel that shows remote
    // pixel p is the one that sends p. `origin` is where the view's top-left
    // corner lies in its window, whose device pixels these are. Nothing when
    // a side of the picture or the view is not positive.
    static std::optional<kit::PictureLayout> layout(int width, int height, kit::ViewSize bounds,
                                                    bool fit, double scale,
                                                    kit::ViewPoint origin = {});
    // Where `frame` (in the view's points) lies on the window's device
    // pixels at `scale`: its offsets from the view's first device pixel (the
    // nearest to `origin`, halves down and right, as Qt puts a widget that
    // starts inside a device pixel) rounded to whole device pixels, halves
    // up and left; its size its own rounded to whole device pixels. An empty
    // rect when that size is not positive. A fitted frame's
    // corner may lie on a half pixel (an odd spare width beside it): drawn
    // there, only the pixels whose centres lie inside would show, one column
    // or row fewer than the picture has at one device pixel per remote pixel,
    // and the pointer could not tell which of two pixels it is on.
    static kit::ViewRect deviceFrame(kit::ViewRect frame, double scale, kit::ViewPoint origin = {});
    // The view of `size` at `origin` (in the window's points) as it lies on
    // the device pixels that Qt paints it on and that its window shows: Qt
    // paints a widget on the device pixels whose centres lie inside it (its
    // edges times the scale, each rounded, halves down and right), and a
    // window of `windowPoints` likewise, while the window system gives the
    // window `windowPixels` (none: as many as Qt paints). At a fractional
    // scale those differ from the view's size times the scale: the window's
    // size in points is the window system's rounded to whole points, so 451
    // device pixels at 1.5 are 301 points, painted on 452, and a picture
    // fitted to the view ran past the window's last column, which then sent a
    // remote column short of the last (under i3, 2392 of 2400); a view 353
    // points high below a 41-point band at 1.25 is painted on 442 device rows
    // (from 51.25 to 492.5), not 441. Where the window's points come out
    // smaller than its pixels (6 device pixels at 1.75 are 3 points, painted
    // on 5), Qt paints nothing on the window's last device pixel, and hands
    // no widget the pointer there: the view ends before it.
    static kit::ViewSize shownSize(kit::ViewSize size, double scale, kit::ViewPoint origin,
                                   kit::ViewSize windowPoints,
                                   std::optional<kit::ViewSize> windowPixels);
    // The point of the picture that the pointer at `point` (in the window's
    // points) sends, in the view's points: the centre of the device pixel
    // that holds it. A pointer position lies anywhere in its pixel: the X
    // server gives whole device pixels, a Wayland compositor pixel centres,
    // a fractional scale values between; this takes every one of them to the
    // pixel under the pointer. On the first or last device column or row of
    // `layout`'s frame it is the centre of the picture's first or last
    // column or row instead: a picture shrunk to fewer device pixels than it
    // has shows several remote pixels on each, and one pushed to the
    // window's edge means the remote screen's edge (a scroll bar, a screen
    // corner), which the middle of that device pixel misses by a few
    // pixels. Magnified or at 1:1 the two are the same pixel.
    static kit::ViewPoint pointerPoint(kit::ViewPoint point, double scale,
                                       kit::ViewPoint origin = {},
                                       const std::optional<kit::PictureLayout>& layout = {});
    // The pointer at `point` (in the window's points) as the view of `size`
    // (its shownSize) at `origin` takes it: pointerPoint() when the device
    // pixel under the pointer is one of the view's, else nothing.
    static std::optional<kit::ViewPoint> pointerInView(
        kit::ViewPoint point, double scale, kit::ViewPoint origin, kit::ViewSize size,
        const std::optional<kit::PictureLayout>& layout = {});
    // `value` on the nearest device pixel, halves away from zero.
    static double snapped(double value, double scale);
    // The size the scroll view gives the view for a visible area of
    // `visible`: the visible area when fitted or without a picture, else at
    // least the picture's size in points.
    static kit::ViewSize documentSize(kit::ViewSize visible, int width, int height, bool fit,
                                      double scale);

    // Screen pixels per remote pixel; 1.0 without a layout.
    static double ratio(const std::optional<kit::PictureLayout>& layout, double scale);
    // Trilinear minification below a ratio of 1 (linear without a layout);
    // linear magnification when smooth, nearest when not.
    static Filters filters(const std::optional<kit::PictureLayout>& layout, double scale,
                           bool smooth);
    // Whether the picture is drawn with the linear filter (else the nearest
    // pixel) at `ratio`: the minification filter below 1, the magnification
    // filter above; at 1 no filter, so a picture whose centring offset is not
    // on a whole pixel stays sharp.
    static bool smoothPaint(const Filters& filters, double ratio);
    // How many times the picture is halved before it is scaled down to a
    // ratio: while the ratio would still be below 0.5, up to kMaxHalfSteps.
    static constexpr int kMaxHalfSteps = 4;
    static int halfSteps(double ratio);
    // The factor the cursor image is drawn at (kit::CursorScale of the
    // ratio).
    static double cursorFactor(const std::optional<kit::PictureLayout>& layout, double scale);
    // A cursor image of `pixelWidth` x `pixelHeight` pixels with its hot spot
    // at (`hotX`, `hotY`) image pixels, drawn at `factor` on a screen of
    // `scale`: its size and hot spot in points, the hot spot kept inside the
    // image.
    static CursorImage cursorImage(int pixelWidth, int pixelHeight, int hotX, int hotY,
                                   double factor, double scale);
};

}  // namespace app
