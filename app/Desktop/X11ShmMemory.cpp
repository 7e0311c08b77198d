/*
 * Gives picture buffers that are nameless memory files, mapped into this process and attached to
 * the X server as MIT-SHM segments over Qt's own connection. install() runs its checks once (X11,
 * a local socket, MIT-SHM 1.2), makes the single instance and sets it as the current pixel memory;
 * a post routine disconnects it before Qt closes the connection. Each Segment shares the memory's
 * Link, whose mutex guards the connection pointer, so allocation and detach on other threads see
 * null once disconnect() has run and then only unmap. segmentOf leads a surface back to its
 * segment id.
 */
#include "app/Desktop/X11ShmMemory.hpp"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>

#include <xcb/shm.h>

#include "app/Desktop/WindowSystem.hpp"

namespace app {
namespace {

// A block mapped here and attached to the server under m_id; destroying it detaches it, while the
// connection is open, and then unmaps.
class Segment final : public kit::PixelMemory::Block
{
public:
    Segment(std::shared_ptr<X11ShmMemory::Link> link, std::uint32_t id, std::uint8_t* data,
            std::size_t size)
        : m_link(std::move(link)), m_id(id), m_data(data), m_size(size)
    {}
    ~Segment() override
    {
        {
            // The lock keeps disconnect() from clearing the connection between the null check and
            // the detach; the flush sends the detach now rather than with the next request.
            const std::lock_guard lock(m_link->mutex);
            if (m_link->connection != nullptr) {
                xcb_shm_detach(m_link->connection, m_id);
                xcb_flush(m_link->connection);
            }
        }
        ::munmap(m_data, m_size);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    std::uint8_t* data() const override { return m_data; }
    std::uint32_t id() const { return m_id; }
    const X11ShmMemory::Link* link() const { return m_link.get(); }

private:
    // Shared with the memory, so the mutex and the connection's null state stay reachable for as
    // long as this block lives.
    const std::shared_ptr<X11ShmMemory::Link> m_link;
    const std::uint32_t m_id;
    std::uint8_t* const m_data;
    const std::size_t m_size;
};

// Whether Qt's connection is a local socket: only there can a segment's
// file descriptor go to the server.
bool localConnection(xcb_connection_t* connection)
{
    // Asks for the address of the socket xcb uses; a failing call counts as not local.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                         &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// The one instance install() makes; stays null when any check fails.
std::shared_ptr<X11ShmMemory>& installed()
{
    static std::shared_ptr<X11ShmMemory> made;
    return made;
}

}  // namespace

X11ShmMemory::X11ShmMemory(xcb_connection_t* connection, std::uint8_t completionEvent)
    : m_connection(connection), m_completionEvent(completionEvent), m_link(std::make_shared<Link>())
{
    m_link->connection = connection;
}

std::shared_ptr<X11ShmMemory> X11ShmMemory::install()
{
    // The checks run on the first call only, so a first call that gave null makes every later call
    // give null too.
    static bool tried = false;
    if (tried) {
        return installed();
    }
    tried = true;
    // TOLLIVANE_NO_SHM keeps the pictures on the heap, for comparisons.
    if (!WindowSystem::x11() || std::getenv("TOLLIVANE_NO_SHM") != nullptr) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || !localConnection(connection)) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    // xcb replies are malloc'd, hence std::free; an error gives a null reply, which is rejected
    // here. Version 1.1 is rejected, 1.2 and 2.0 pass.
    std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr),
        &std::free);
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 2)) {
        return nullptr;
    }
    // The completion event's type is the extension's first event number plus XCB_SHM_COMPLETION's
    // offset.
    installed().reset(new X11ShmMemory(
        connection, static_cast<std::uint8_t>(extension->first_event + XCB_SHM_COMPLETION)));
    kit::PixelMemory::setCurrent(installed());
    // Before Qt closes its connection: pictures made from then on live on the
    // heap, and the blocks still alive no longer speak to the server.
    qAddPostRoutine([] {
        if (const auto& memory = installed()) {
            memory->disconnect();
        }
    });
    return installed();
}

void X11ShmMemory::disconnect()
{
    // New pictures go to the heap first; then the connection is cleared under the lock that live
    // segments detach under.
    kit::PixelMemory::setCurrent(nullptr);
    const std::lock_guard lock(m_link->mutex);
    m_link->connection = nullptr;
}

bool X11ShmMemory::connected() const
{
    const std::lock_guard lock(m_link->mutex);
    return m_link->connection != nullptr;
}

std::unique_ptr<kit::PixelMemory::Block> X11ShmMemory::allocate(std::size_t bytes)
{
    // A nameless file; MFD_CLOEXEC keeps it out of any process this one starts.
    const int fd = ::memfd_create("tollivane-picture", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // mmap runs only when ftruncate gave the file its size; either failing closes the descriptor
    // and gives null.
    void* data = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    std::uint32_t id = 0;
    {
        const std::lock_guard lock(m_link->mutex);
        // Disconnected meanwhile: no segment is made, the descriptor is closed here and the
        // mapping undone below.
        if (m_link->connection != nullptr) {
            id = xcb_generate_id(m_connection);
            // The server takes the descriptor; xcb closes it once sent.
            const xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(m_connection, id, fd, 1);
            // The checked request with xcb_request_check waits for the server's answer, so a
            // refused attach is known before a block is handed out; id 0 then marks the failure.
            std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
                xcb_request_check(m_connection, cookie), &std::free);
            if (error) {
                id = 0;
            }
        } else {
            ::close(fd);
        }
    }
    if (id == 0) {
        ::munmap(data, bytes);
        return nullptr;
    }
    // The Segment owns the mapping from here; the descriptor is already gone with the request.
    return std::make_unique<Segment>(m_link, id, static_cast<std::uint8_t*>(data), bytes);
}

std::uint32_t X11ShmMemory::segmentOf(const kit::PixelSurface& surface) const
{
    // Null for a block of another type, such as a heap block; the link check rejects segments of
    // any other memory instance.
    const auto* segment = dynamic_cast<const Segment*>(surface.block());
    return segment != nullptr && segment->link() == m_link.get() ? segment->id() : 0;
}

}  // namespace app
