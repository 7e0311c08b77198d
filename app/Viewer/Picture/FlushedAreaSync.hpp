#pragma once

#include <QRegion>

class QWidget;

namespace app {

// Takes a wait for the X server out of the paint of the next frame.
//
// Qt's X11 backing store hands painted areas to the X server in shared
// memory and does not hear when the server has read them, so before it paints
// over an area it flushed since its last round trip to the server, it makes
// one. A picture that changes in the same place frame after frame made that
// round trip at the start of every paint, which then began 0.25 ms late
// (bench/picture_latency, a fitted picture, load 5 on 8 cores). So after a
// paint this makes the round trip as soon as the main thread is free, by
// beginning and ending a paint of the area just painted, which leaves its
// pixels as they are; the next frame then paints at once. From the socket to
// the screen this saves less, about 0.1 ms of 2 ms: the X server, no longer
// woken by the round trip just before, takes longer over the frame's pixels.
//
// Only on X11 and for a window without alpha: there beginning a paint does
// no more than that round trip, while other backing stores (or a window with
// alpha) may clear the area or change buffers. Main thread only.
class FlushedAreaSync
{
public:
    explicit FlushedAreaSync(QWidget& widget);

    // `widget` painted `region` (in its own coordinates); Qt flushes it
    // right after the paint.
    void painted(const QRegion& region);

private:
    void settle();

    QWidget& m_widget;
    const bool m_enabled;
    // The painted areas not yet settled, in window coordinates.
    QRegion m_pending;
    bool m_scheduled = false;
};

}  // namespace app
