/*
 * Keeps a zoom factor and a centre fraction and derives the drawn frame by scaling
 * PictureLayout::fit. Pinch, pan and room changes first set the centre loosely, then
 * rederiveCenter reads it back from the clamped frame of layout(), so the stored centre always
 * matches what is drawn. A zoom at or below 1 resets to the fitted, centred picture.
 */
#include "kit/Viewer/Touch/PictureZoom.hpp"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

bool isFinite(ViewPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A drawn frame that points can be measured against.
bool hasArea(const ViewRect& frame)
{
    return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width) &&
           std::isfinite(frame.height) && frame.width > 0 && frame.height > 0;
}

// The origin along one side of a picture drawn `drawn` long in a view `side`
// long, whose point `center` (a fraction) should sit at the view's middle:
// centred when it fits, else as asked but never uncovering the view.
double originAlong(double side, double drawn, double center)
{
    // Example: side 400, drawn 800. Centre 0.5 gives 200 − 400 = −200. Centre 0.1 gives 120, which
    // is clamped to 0, so the left edge stays at the view's left.
    if (drawn <= side) {
        return (side - drawn) / 2;
    }
    return std::min(0.0, std::max(side - drawn, side / 2 - center * drawn));
}

}  // namespace

PictureLayout PictureZoom::layout(int rw, int rh, ViewSize view) const
{
    PictureLayout fitted = PictureLayout::fit(rw, rh, view);
    // Unzoomed, the fitted layout is returned untouched and the centre is ignored.
    if (m_zoom <= 1.0) {
        return fitted;
    }
    const double width = m_zoom * fitted.frame.width;
    const double height = m_zoom * fitted.frame.height;
    fitted.frame = ViewRect{originAlong(view.width, width, m_center.x),
                            originAlong(view.height, height, m_center.y), width, height};
    return fitted;
}

void PictureZoom::pinch(double factor, ViewPoint around, int rw, int rh, ViewSize view)
{
    const ViewRect before = layout(rw, rh, view).frame;
    // The test !(factor > 0) also rejects zero, negative and NaN factors. `before` is measured at
    // the old zoom.
    if (!(factor > 0) || !isFinite(around) || !hasArea(before)) {
        return;
    }
    // The zoom is clamped to the range 1 to kMaxZoom: zoom 6 with factor 2 gives 12, which is
    // clamped to 8.
    const double zoom = std::min(std::max(factor * m_zoom, 1.0), kMaxZoom);
    const double unzoomedWidth = before.width / m_zoom;
    const double unzoomedHeight = before.height / m_zoom;
    m_zoom = zoom;
    if (zoom <= 1.0) {
        reset();
        return;
    }
    // u and v are the fractions of the picture under the finger. The new origin puts the same
    // fractions under the finger at the new size, and rederiveCenter then clamps the result to the
    // edges.
    const double u = (around.x - before.minX()) / before.width;
    const double v = (around.y - before.minY()) / before.height;
    const double width = zoom * unzoomedWidth;
    const double height = zoom * unzoomedHeight;
    const double originX = around.x - u * width;
    const double originY = around.y - v * height;
    m_center = {(view.width / 2 - originX) / width, (view.height / 2 - originY) / height};
    rederiveCenter(rw, rh, view);
}

void PictureZoom::pan(ViewPoint by, int rw, int rh, ViewSize view)
{
    if (!isZoomed() || !isFinite(by)) {
        return;
    }
    const ViewRect frame = layout(rw, rh, view).frame;
    if (!hasArea(frame)) {
        return;
    }
    // Dividing by the frame size turns view points into picture fractions. For example, a
    // 100-point move on a 2000-wide frame lowers centre.x by 0.05.
    m_center.x -= by.x / frame.width;
    m_center.y -= by.y / frame.height;
    rederiveCenter(rw, rh, view);
}

void PictureZoom::keepVisible(ViewPoint point, double margin, int rw, int rh, ViewSize view)
{
    // Example: margin 20, side 400, point at 395 gives a shift of −15, which pans the picture left
    // by 15.
    const auto shift = [margin](double at, double side) {
        if (at < margin) {
            return margin - at;
        }
        if (at > side - margin) {
            return side - margin - at;
        }
        return 0.0;
    };
    const ViewPoint by{shift(point.x, view.width), shift(point.y, view.height)};
    // A point already inside the margins needs no pan. pan itself ignores an unzoomed picture.
    if (by.x == 0 && by.y == 0) {
        return;
    }
    pan(by, rw, rh, view);
}

void PictureZoom::roomChanged(ViewSize from, ViewSize to, int rw, int rh)
{
    // Deliberately also false for sizes that are not numbers.
    const bool onlyHeightChanged = from.width == to.width && from.height != to.height;
    if (!isZoomed() || !onlyHeightChanged) {
        return;
    }
    // The zoom is scaled by the ratio of the fitted widths. For example, at zoom 2, a fitted width
    // of 400 shrinking to 300 gives zoom 2.67, keeping the displayed width at 800 unless kMaxZoom
    // caps it.
    const double fittedBefore = PictureLayout::fit(rw, rh, from).frame.width;
    const double fittedAfter = PictureLayout::fit(rw, rh, to).frame.width;
    if (!std::isfinite(fittedBefore) || !std::isfinite(fittedAfter) || !(fittedBefore > 0) ||
        !(fittedAfter > 0)) {
        return;
    }
    m_zoom = std::min(kMaxZoom, m_zoom * fittedBefore / fittedAfter);
    if (m_zoom <= 1.0) {
        reset();
    } else {
        rederiveCenter(rw, rh, to);
    }
}

ViewSize PictureZoom::room(ViewSize view, double keyboardTop)
{
    // The height is the smaller of the view height and the keyboard top. A top at or below 0, or
    // NaN, counts as 0.
    const double top = keyboardTop > 0 ? keyboardTop : 0.0;
    return {view.width, std::min(view.height, top)};
}

void PictureZoom::reset()
{
    m_zoom = 1.0;
    m_center = {0.5, 0.5};
}

void PictureZoom::rederiveCenter(int rw, int rh, ViewSize view)
{
    const ViewRect frame = layout(rw, rh, view).frame;
    // Without a measurable frame the old centre is kept.
    if (hasArea(frame)) {
        m_center = {(view.width / 2 - frame.minX()) / frame.width,
                    (view.height / 2 - frame.minY()) / frame.height};
    }
}

}  // namespace kit
