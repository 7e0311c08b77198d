#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "kit/Picture/PixelSurface.hpp"

#include "app/Viewer/Picture/X11PutQueue.hpp"

namespace app {

class X11ShmMemory;

// Puts areas of a picture buffer that lives in shared memory (X11ShmMemory)
// straight onto a window: the X server reads the pixels itself, so nothing
// is copied in this process. Each buffer counts as read by the server (an
// OutsideRead, which keeps the receive loop from painting it) until the
// server reports the put done or refused; the reports are taken from Qt's
// event stream, so the main thread never waits for the server.
//
// The buffer's B, G, R, A words are put as they are, so only a window they
// mean the same to is drawn on: 24 bits deep, a TrueColor visual with 8-bit
// red, green and blue (0xff0000, 0xff00, 0xff), 32 bits a pixel, least
// significant byte first. What a window is is asked once, when a put first
// names it. A put the server refuses all the same ends the put path for good:
// the owner paints through Qt from then on.
//
// One per view, main thread only.
class X11PicturePut final : public QAbstractNativeEventFilter
{
public:
    // The fields of one put of a shared-memory image, in device pixels.
    struct Placement
    {
        // The buffer's size: its row stride in pixels, and its rows.
        std::uint16_t totalWidth = 0;
        std::uint16_t totalHeight = 0;
        // The part put, in the buffer and on the window.
        std::uint16_t sourceX = 0;
        std::uint16_t sourceY = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::int16_t x = 0;
        std::int16_t y = 0;
        // The area put, as clip rectangles from (x, y).
        std::vector<xcb_rectangle_t> clip;
    };

    // Null when picture buffers are not in shared memory here.
    static std::unique_ptr<X11PicturePut> make();
    ~X11PicturePut() override;
    X11PicturePut(const X11PicturePut&) = delete;
    X11PicturePut& operator=(const X11PicturePut&) = delete;

    // Called, from Qt's event handling, when the server refused a put: what
    // that put and those after it should have shown is not on the screen.
    void setOnRefused(std::function<void()> onRefused) { m_onRefused = std::move(onRefused); }

    // Puts `area` (device pixels of `window`) of `surface`, whose top-left
    // pixel lies at `origin` there. False, with nothing put, when the
    // surface is not in shared memory, the window is not one the put draws
    // on, the area lies where the request's 16-bit fields do not reach, the
    // server pads rows to a length the buffer's rows are not a multiple of,
    // or once the server refused a put.
    bool put(xcb_window_t window, const std::shared_ptr<kit::PixelSurface>& surface, QPoint origin,
             const QRegion& area);

    // The put of the non-empty `area` (window device pixels, inside the
    // buffer) of a buffer of `height` rows `bytesPerRow` apart whose top-left
    // pixel lies at `origin`, for a server that pads each row it reads to
    // `scanlinePad` bits; none when a field cannot carry it, or when the
    // server would not find the rows `bytesPerRow` apart.
    static std::optional<Placement> place(std::size_t bytesPerRow, int height, QPoint origin,
                                          const QRegion& area, std::uint8_t scanlinePad);

    // Puts not yet reported on. For tests.
    std::size_t pending() const { return m_queue.size(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit X11PicturePut(std::shared_ptr<X11ShmMemory> memory);

    // The graphics context for puts on `window`; 0 when the put cannot draw
    // there.
    xcb_gcontext_t contextFor(xcb_window_t window);
    void refuse(const xcb_generic_error_t& error);

    const std::shared_ptr<X11ShmMemory> m_memory;
    // The window last put on, and the context made for it (0: unfit). A view
    // puts on one window, which changes only when Qt makes its window anew.
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    // The scanline pad, in bits, of that window's pixel format.
    std::uint8_t m_scanlinePad = 0;
    X11PutQueue m_queue;
    bool m_refused = false;
    std::function<void()> m_onRefused;
};

}  // namespace app
