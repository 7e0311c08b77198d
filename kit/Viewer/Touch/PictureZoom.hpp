#pragma once

#include "kit/Input/PictureLayout.hpp"
#include "kit/Input/ViewGeometry.hpp"

namespace kit {

// How far the remote picture is zoomed in the view and which part of it is
// shown: pinching around a finger, panning, keeping a point in sight and
// making room for an on-screen keyboard. A zoomed picture always covers the
// view along each side where it is larger than the view, and is centred
// along a side where it is not, so zooming and panning never leave the
// picture.
//
// The owner passes the remote size (rw × rh pixels) and the view size with
// every call, so the value holds no sizes of its own. Inputs that are not
// finite numbers change nothing. A plain value; its owner calls it from one
// thread.
class PictureZoom
{
public:
    static constexpr double kMaxZoom = 8.0;

    // Magnification over the fitted picture, 1 to kMaxZoom.
    double zoom() const { return m_zoom; }
    // The point of the picture (in fractions of its width and height) shown
    // at the middle of the view.
    ViewPoint center() const { return m_center; }
    bool isZoomed() const { return m_zoom > 1.0; }

    // Where the picture is drawn in `view`.
    PictureLayout layout(int rw, int rh, ViewSize view) const;
    // Zooms by `factor`, keeping the picture point under `around` in place as
    // far as the edges allow; zooming out to 1 or below shows the whole
    // picture again.
    void pinch(double factor, ViewPoint around, int rw, int rh, ViewSize view);
    // Moves a zoomed picture by `by` (fingers moving right move it right).
    void pan(ViewPoint by, int rw, int rh, ViewSize view);
    // Pans so that `point` comes to lie at least `margin` inside the view.
    void keepVisible(ViewPoint point, double margin, int rw, int rh, ViewSize view);
    // The view's height changed from `from` to `to` at the same width (an
    // on-screen keyboard came or went): keeps the picture's displayed width.
    void roomChanged(ViewSize from, ViewSize to, int rw, int rh);

    // The part of `view` above a keyboard whose top is at `keyboardTop`.
    static ViewSize room(ViewSize view, double keyboardTop);

    bool operator==(const PictureZoom&) const = default;

private:
    void reset();
    // Brings the centre into line with the clamping of layout().
    void rederiveCenter(int rw, int rh, ViewSize view);

    double m_zoom = 1.0;
    ViewPoint m_center{0.5, 0.5};
};

}  // namespace kit
