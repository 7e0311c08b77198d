#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <xcb/xcb.h>

#include "kit/Picture/PixelMemory.hpp"
#include "kit/Picture/PixelSurface.hpp"

namespace app {

// Picture buffers in shared memory that the X server reads itself: each
// block is a memory file mapped here and attached to the server as an
// MIT-SHM segment over Qt's own X connection (so a put of its pixels is
// ordered with Qt's drawing). Nothing outlives the program: the file has no
// name, and the server lets go of a segment when it is detached or when the
// connection closes, even after a crash.
//
// Made once, on the main thread, after the QApplication, through install()
// (at the program's start, TollivaneApp::main; X11PicturePut asks for it);
// blocks are made on the receive loop's thread and freed on whichever thread
// lets go of their surface last. Once Qt closes its connection, blocks only
// unmap their memory.
class X11ShmMemory final : public kit::PixelMemory
{
public:
    // Installs the memory as the one new picture buffers come from, when Qt
    // speaks X11 to a local server with MIT-SHM 1.2 (segments passed as file
    // descriptors), and gives it; null elsewhere (a remote display, Wayland,
    // offscreen), where buffers stay on the heap. Later calls give the same.
    static std::shared_ptr<X11ShmMemory> install();

    std::unique_ptr<Block> allocate(std::size_t bytes) override;

    // The segment that holds `surface`'s pixels, when this memory gave them;
    // 0 otherwise.
    std::uint32_t segmentOf(const kit::PixelSurface& surface) const;

    xcb_connection_t* connection() const { return m_connection; }
    // Whether Qt's connection is still open. Main thread only.
    bool connected() const;
    // The type of the server's report that a put from a segment is done.
    std::uint8_t completionEvent() const { return m_completionEvent; }

    // Qt's connection is about to close. Main thread only.
    void disconnect();

    // The connection, null once Qt closed it. Blocks detach under its lock.
    struct Link
    {
        std::mutex mutex;
        xcb_connection_t* connection = nullptr;  // Guarded by mutex.
    };

private:
    X11ShmMemory(xcb_connection_t* connection, std::uint8_t completionEvent);

    xcb_connection_t* const m_connection;
    const std::uint8_t m_completionEvent;
    const std::shared_ptr<Link> m_link;
};

}  // namespace app
