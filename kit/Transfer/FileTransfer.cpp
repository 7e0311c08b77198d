/*
 * Runs both directions of file transfer over one link. handle sends each incoming message on by
 * kind. File start goes to admit. Data, end and cancel are routed by the id in the payload's first
 * four bytes. Acceptance and completion of files this side offers are set on their OutgoingFile's
 * answers. State shared by the receive path, senders and close is kept under m_mutex, and status
 * reports are serialised by m_reporting. close acts once: it stops sending, answers pending offers
 * with a closed-connection text, discards incoming files and removes folders made for them.
 */
#include "kit/Transfer/FileTransfer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Transfer/FreeSpace.hpp"
#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/SyncFolder.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"

namespace kit {
namespace {

constexpr const char* kConnectionClosed = "The connection was closed.";

// The id in the first four bytes of a file message, if it has them.
std::optional<std::uint32_t> leadingId(const Bytes& payload)
{
    // Without four bytes there is no id, and handle drops the message. File start is the
    // exception: it reaches admit whole.
    if (payload.size() < 4) {
        return std::nullopt;
    }
    WireReader reader(payload);
    return reader.u32();
}

}  // namespace

FileTransfer::Link FileTransfer::linkTo(const std::shared_ptr<Connection>& connection)
{
    Link link;
    link.send = [connection](RawMessage message) {
        connection->send(message.type, std::move(message.payload));
    };
    link.sendBulk = [connection](RawMessage message) {
        // File data may go in records sized to the line, each with the id.
        const bool chunk = message.kind() == MessageType::fileData;
        connection->sendBulk(message.type, std::move(message.payload),
                             chunk ? std::optional(FileData::kIdSize) : std::nullopt);
    };
    link.queuedBytes = [connection] { return connection->queuedBulkByteCount(); };
    link.isClosed = [connection] { return connection->isClosed(); };
    link.waitForWriter = [connection](double timeout, std::stop_token stop) {
        connection->waitForWriter(timeout, std::move(stop));
    };
    link.bulkBuffer = [connection](std::size_t size) { return connection->bulkBuffer(size); };
    // Removes only queued file data and file end messages whose leading id is in ids; every other
    // queued message stays.
    link.dropQueued = [connection](std::vector<std::uint32_t> ids) {
        connection->dropBulk([ids = std::move(ids)](const RawMessage& message) {
            if (message.kind() != MessageType::fileData && message.kind() != MessageType::fileEnd) {
                return false;
            }
            const std::optional<std::uint32_t> id = leadingId(message.payload);
            return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
        });
    };
    link.dataCount = [connection] {
        const Connection::SplitBytes bytes = connection->splitBytes();
        return Link::DataCount{bytes.queued, bytes.written};
    };
    return link;
}

std::shared_ptr<FileTransfer> FileTransfer::create(Link link, std::filesystem::path receiveFolder,
                                                   Options options)
{
    return std::shared_ptr<FileTransfer>(
        new FileTransfer(std::move(link), std::move(receiveFolder), std::move(options)));
}

std::shared_ptr<FileTransfer> FileTransfer::create(Link link, std::filesystem::path receiveFolder)
{
    return create(std::move(link), std::move(receiveFolder), Options());
}

FileTransfer::FileTransfer(Link link, std::filesystem::path receiveFolder, Options options)
    : m_receiveFolder(std::move(receiveFolder)),
      m_link([&] {
          // Missing callbacks are filled in: bulk sends go through plain send, and waiting for the
          // writer becomes a 2 ms sleep on the options' clock.
          if (!link.sendBulk) {
              link.sendBulk = link.send;
          }
          if (!link.waitForWriter) {
              link.waitForWriter = [clock = options.clock](double, std::stop_token stop) {
                  clock->sleep(0.002, std::move(stop));
              };
          }
          return std::move(link);
      }()),
      m_refusal(options.refusal ? std::move(options.refusal)
                                : Refusal([](std::uint32_t) { return std::nullopt; })),
      m_clock(std::move(options.clock)),
      m_freeSpaceIn(options.freeSpace ? std::move(options.freeSpace) : FreeSpace(&kit::freeSpace)),
      m_openQueue("Tollivane.FileTransfer.open"),
      m_finishQueue("Tollivane.FileTransfer.finish"),
      m_syncHandler(&systemSync),
      m_lastProgressAt(-std::numeric_limits<double>::infinity()),
      m_nextId(randomFirstId())
{}

FileTransfer::~FileTransfer() = default;

void FileTransfer::setOnStatus(StatusHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_statusHandler = std::move(handler);
}

FileTransfer::StatusHandler FileTransfer::onStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_statusHandler;
}

void FileTransfer::setSyncHandler(Incoming::Sync sync)
{
    std::lock_guard lock(m_mutex);
    // Writing back ahead goes with the system's own flush only.
    m_writeBack = !sync;
    m_syncHandler = sync ? std::move(sync) : Incoming::Sync(&systemSync);
}

// A link without an isClosed callback never counts as closed.
bool FileTransfer::linkClosed() const { return m_link.isClosed && m_link.isClosed(); }

void FileTransfer::handle(const RawMessage& message)
{
    const auto kind = message.kind();
    // Messages of unknown kind are ignored.
    if (!kind) {
        return;
    }
    const Bytes& payload = message.payload;
    if (*kind == MessageType::fileStart) {
        admit(payload);
        return;
    }
    const auto id = leadingId(payload);
    if (!id) {
        return;
    }
    switch (*kind) {
        case MessageType::fileAccept:
            if (auto file = outgoingFile(*id)) {
                // A nullopt answer means accepted. close answers with a text instead.
                file->accepted().set(std::nullopt);
            }
            break;
        case MessageType::fileData:
            // The file data starts after the four-byte id.
            receiveData(*id, ByteView(payload).subspan(4));
            break;
        case MessageType::fileEnd:
            endFile(*id);
            break;
        case MessageType::fileDone:
            if (auto file = outgoingFile(*id)) {
                file->finished().set(std::nullopt);
            }
            break;
        case MessageType::fileCancel:
            peerCancel(payload);
            break;
        default:
            break;
    }
}

std::shared_ptr<OutgoingFile> FileTransfer::outgoingFile(std::uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_outgoing.find(id);
    return found == m_outgoing.end() ? nullptr : found->second;
}

std::uint32_t FileTransfer::registerOutgoing(const std::shared_ptr<OutgoingFile>& file)
{
    std::lock_guard lock(m_mutex);
    // After the largest id comes 1: 0 is the host's answer to a request.
    if (++m_nextId == 0) {
        m_nextId = 1;
    }
    m_outgoing[m_nextId] = file;
    return m_nextId;
}

void FileTransfer::unregisterOutgoing(const std::vector<std::uint32_t>& ids)
{
    std::lock_guard lock(m_mutex);
    for (const auto id : ids) {
        m_outgoing.erase(id);
    }
}

void FileTransfer::reportIncoming(const TransferStatus& status, std::uint32_t batch, bool always)
{
    // After a batch fails, its later non-failure statuses are dropped, so no progress or
    // completion follows the failure. Only the last failed batch is remembered.
    if (status.isFailed()) {
        // Scheduled before anyone hears of the failure, so that whoever
        // reacts to it can wait for the clean-up.
        removeFolders(batch);
    }
    {
        std::lock_guard reporting(m_reporting);
        if (status.isFailed()) {
            m_failedBatch = batch;
        } else if (m_failedBatch == batch) {
            return;
        }
        report(status, always);
    }
    if (std::holds_alternative<TransferStatus::Received>(status.value)) {
        // The folders of a completed batch are the user's now.
        std::lock_guard lock(m_mutex);
        // Once forgotten here, these folders are no longer removed by removeFolders.
        m_made.erase(batch);
    }
}

void FileTransfer::report(const TransferStatus& status, bool always)
{
    StatusHandler handler;
    // A progress report sooner than kProgressInterval after the last one that passed is dropped,
    // unless always is set. Any other status resets the timer, so the next progress report goes
    // through.
    if (status.isProgress()) {
        const double now = m_clock->now();
        std::lock_guard lock(m_mutex);
        if (!always && now - m_lastProgressAt < kProgressInterval) {
            return;
        }
        m_lastProgressAt = now;
        handler = m_statusHandler;
    } else {
        std::lock_guard lock(m_mutex);
        m_lastProgressAt = -std::numeric_limits<double>::infinity();
        handler = m_statusHandler;
    }
    // The handler is called after m_mutex is released.
    if (handler) {
        handler(status);
    }
}

void FileTransfer::close()
{
    std::vector<std::shared_ptr<Incoming>> files;
    std::optional<std::stop_source> sending;
    std::vector<std::shared_ptr<OutgoingFile>> offers;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_closed = true;
        // Everything is gathered under the lock and acted on after it, so the stops, answers and
        // discards never run under m_mutex.
        for (const auto& [id, file] : m_incoming) {
            files.push_back(file);
        }
        for (const auto& [id, file] : m_finishing) {
            files.push_back(file);
        }
        m_incoming.clear();
        m_opening.clear();
        m_finishing.clear();
        sending = m_sending;
        for (const auto& [id, file] : m_outgoing) {
            offers.push_back(file);
        }
    }
    if (sending) {
        sending->request_stop();
    }
    for (const auto& file : offers) {
        file->accepted().set(kConnectionClosed);
        file->finished().set(kConnectionClosed);
    }
    for (const auto& file : files) {
        file->discard();
    }
    // nullopt asks for the folders of every batch.
    removeFolders(std::nullopt);
}

bool FileTransfer::isSending() const
{
    std::lock_guard lock(m_mutex);
    return m_sending.has_value();
}

bool FileTransfer::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::string FileTransfer::message(const std::exception& error)
{
    // Uses the most specific description first: a transfer failure, then the library's own error
    // type, then what().
    if (const auto* failure = dynamic_cast<const TransferFailure*>(&error)) {
        return failure->description();
    }
    if (const auto* tollivane = dynamic_cast<const TollivaneError*>(&error)) {
        return tollivane->description();
    }
    return error.what();
}

std::string FileTransfer::message(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return message(e);
    } catch (...) {
        // For exceptions not derived from std::exception.
        return "Unknown error.";
    }
}

bool FileTransfer::waitForDiscards(double timeout, MonotonicClock& clock)
{
    // Waits on the discard tracker shared by every transfer in the process.
    return Incoming::discards().wait(timeout, clock);
}

std::mutex& FileTransfer::foldersMutex()
{
    // Allocated once and never freed, so it can still be used during static destruction.
    static auto* const mutex = new std::mutex();
    return *mutex;
}

std::uint32_t FileTransfer::randomFirstId()
{
    std::random_device device;
    // Never 0.
    std::uniform_int_distribution<std::uint32_t> pick(1, (1u << 30) - 1);
    return pick(device);
}

}  // namespace kit
