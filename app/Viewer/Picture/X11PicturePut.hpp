#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRegion>
#include <cstdint>
#include <deque>
#include <memory>

#include <xcb/xcb.h>

#include "kit/Picture/PixelSurface.hpp"

namespace app {

class X11ShmMemory;

// Puts areas of a picture buffer that lives in shared memory (X11ShmMemory)
// straight onto a window: the X server reads the pixels itself, so nothing
// is copied in this process. Each buffer counts as read by the server (an
// OutsideRead, which keeps the receive loop from painting it) until the
// server reports the put done; the report is taken from Qt's event stream,
// so the main thread never waits for the server.
//
// One per view, main thread only.
class X11PicturePut final : public QAbstractNativeEventFilter
{
public:
    // Null when picture buffers are not in shared memory here.
    static std::unique_ptr<X11PicturePut> make();
    ~X11PicturePut() override;
    X11PicturePut(const X11PicturePut&) = delete;
    X11PicturePut& operator=(const X11PicturePut&) = delete;

    // Puts `area` (device pixels of `window`, which must be 24 bits deep) of
    // `surface`, whose top-left pixel lies at `origin` there. False, with
    // nothing put, when the surface is not in shared memory.
    bool put(xcb_window_t window, const std::shared_ptr<kit::PixelSurface>& surface, QPoint origin,
             const QRegion& area);

    // Puts not yet reported done. For tests.
    std::size_t pending() const { return m_pending.size(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit X11PicturePut(std::shared_ptr<X11ShmMemory> memory);

    struct Pending
    {
        std::uint32_t segment = 0;
        kit::PixelSurface::OutsideRead read;
    };

    const std::shared_ptr<X11ShmMemory> m_memory;
    xcb_gcontext_t m_gc = 0;
    // In the order of the puts, which is the order of the reports.
    std::deque<Pending> m_pending;
};

}  // namespace app
