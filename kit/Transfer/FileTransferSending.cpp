// The sending half of FileTransfer: one batch at a time, on a thread of its
// own, offered ahead, streamed under the bulk queue's room and confirmed
// behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <utility>

#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

constexpr const char* kTransferCancelled = "Transfer cancelled.";
constexpr const char* kNothingToSend = "There was nothing to send.";
constexpr const char* kConnectionLost = "The connection was lost.";
constexpr const char* kSenderCancelled = "The sender cancelled the transfer.";
constexpr const char* kNoAnswer =
    "The other computer did not answer. Its Tollivane may be too old for file transfer: "
    "update it there.";

TransferStatus failedOutgoing(std::string message)
{
    return TransferStatus{TransferStatus::Failed{true, std::move(message)}};
}

// The last non-empty component of a relative path: the name shown for a file.
std::string nameOf(const std::string& relativePath)
{
    std::size_t end = relativePath.size();
    while (end > 0) {
        const std::size_t slash = relativePath.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (begin < end) {
            return relativePath.substr(begin, end - begin);
        }
        if (slash == std::string::npos) {
            break;
        }
        end = slash;
    }
    return {};
}

std::uint32_t randomBatch()
{
    std::random_device device;
    return std::uniform_int_distribution<std::uint32_t>()(device);
}

}  // namespace

// One batch being sent. Only the batch's thread touches it.
struct FileTransfer::SendRun
{
    SendRun(const std::vector<TransferItem>& items, std::uint64_t queuedBefore)
        : files(items),
          batch(randomBatch()),
          count(static_cast<std::uint16_t>(std::min<std::size_t>(items.size(), 65535))),
          ids(items.size(), 0),
          offers(items.size()),
          dataBefore(queuedBefore)
    {
        for (const auto& item : items) {
            total += item.size;
            ends.push_back(total);
        }
    }

    [[nodiscard]] std::string name(std::size_t index) const
    {
        return nameOf(files[index].relativePath);
    }

    const std::vector<TransferItem>& files;
    const std::uint32_t batch;
    // The file count written in every FileStart.
    const std::uint16_t count;
    std::int64_t total = 0;
    std::vector<std::uint32_t> ids;
    std::vector<std::shared_ptr<OutgoingFile>> offers;
    // Files offered, ended (FileEnd queued) and confirmed so far; always
    // finished <= sent <= started. The files from `finished` to `started` - 1
    // are the batch's files registered in m_outgoing.
    std::size_t started = 0;
    std::size_t sent = 0;
    std::size_t finished = 0;
    // Bytes of the batch queued as FileData.
    std::int64_t done = 0;
    // Where each file's bytes end in the batch's.
    std::vector<std::int64_t> ends;
    // The link's file data queued before the batch's own, all of it written
    // before any of the batch's.
    const std::uint64_t dataBefore;
    // The batch's bytes written when last reported.
    std::optional<std::int64_t> reported;
};

double FileTransfer::confirmWait(std::int64_t unconfirmedBytes)
{
    const std::int64_t extra =
        std::min(std::max<std::int64_t>(unconfirmedBytes, 0) / kConfirmRate, kConfirmMaxExtra);
    return kConfirmBase + static_cast<double>(extra);
}

std::uint16_t FileTransfer::offerIndex(std::size_t index, std::size_t files)
{
    const std::size_t count = std::min<std::size_t>(files, 65535);
    if (index + 1 == files) {
        return static_cast<std::uint16_t>(count - 1);
    }
    return static_cast<std::uint16_t>(std::min(index, count - 2));
}

bool FileTransfer::send(std::vector<std::filesystem::path> selection)
{
    return startSending([selection = std::move(selection)](const std::stop_token& stop) {
        return TransferNames::items(selection, stop);
    });
}

bool FileTransfer::sendBatch(std::vector<TransferItem> items)
{
    return startSending([items = std::move(items)](const std::stop_token&) { return items; });
}

bool FileTransfer::startSending(Lister list)
{
    std::stop_source stop;
    {
        std::lock_guard lock(m_mutex);
        if (m_sending || m_closed) {
            return false;
        }
        m_sending = stop;
    }
    // The batch's own stop source, not the thread's: close() and
    // cancelOutgoing() reach it through m_sending.
    auto batch = [self = shared_from_this(), stop, list = std::move(list)](const std::stop_token&) {
        const std::stop_token token = stop.get_token();
        const TransferStatus status = [&] {
            try {
                return self->runBatch(list(token), token);
            } catch (...) {
                // Listing failed (out of memory, most likely).
                return failedOutgoing(message(std::current_exception()));
            }
        }();
        {
            std::lock_guard lock(self->m_mutex);
            self->m_sending.reset();
        }
        self->report(status, true);
    };
    try {
        NamedThread::start("Tollivane.FileTransfer.send", NamedThread::Ending::detached,
                           std::move(batch));
    } catch (const TollivaneError&) {
        {
            std::lock_guard lock(m_mutex);
            m_sending.reset();
        }
        throw;
    }
    return true;
}

void FileTransfer::cancelOutgoing()
{
    std::optional<std::stop_source> sending;
    {
        std::lock_guard lock(m_mutex);
        sending = m_sending;
    }
    if (sending) {
        sending->request_stop();
    }
}

TransferStatus FileTransfer::runBatch(const std::vector<TransferItem>& items,
                                      const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        return failedOutgoing(kTransferCancelled);
    }
    if (items.empty()) {
        return failedOutgoing(kNothingToSend);
    }
    SendRun run(items, m_link.dataCount ? m_link.dataCount().queued : 0);
    const std::size_t files = items.size();
    const auto offerUpTo = [&](std::size_t last) {
        while (run.started < files && run.started <= last) {
            offer(run, run.started);
        }
    };
    try {
        offerUpTo(kOffersAhead);
        for (std::size_t i = 0; i < files; ++i) {
            const auto accepted = run.offers[i]->accepted().wait(kAcceptWait, *m_clock, stop);
            settle(accepted, [] { return std::string(kNoAnswer); });
            stream(run, i, stop);
            sendBulkMessage(FileEnd{run.ids[i]});
            run.sent = i + 1;
            while (run.sent - run.finished >= static_cast<std::size_t>(kMaxUnconfirmed)) {
                confirm(run, run.finished, stop);
            }
            if (i + 1 < files) {
                offerUpTo(i + 1 + kOffersAhead);
            }
        }
        while (run.finished < files) {
            confirm(run, run.finished, stop);
        }
        return TransferStatus{TransferStatus::Sent{static_cast<int>(files)}};
    } catch (const std::exception& error) {
        const auto* tollivane = dynamic_cast<const TollivaneError*>(&error);
        if (tollivane != nullptr && tollivane->kind() == TollivaneError::Kind::cancelled) {
            cancelStarted(run, kSenderCancelled);
            forget(run);
            return failedOutgoing(kTransferCancelled);
        }
        const std::string text = message(error);
        cancelStarted(run, text);
        forget(run);
        return failedOutgoing(text);
    }
}

void FileTransfer::settle(const Answer::Wait& wait,
                          const std::function<std::string()>& timedOut) const
{
    switch (wait.outcome) {
        case Answer::Wait::Outcome::answered:
            if (wait.text) {
                throw TransferFailure(*wait.text);
            }
            return;
        case Answer::Wait::Outcome::timedOut:
            throw TransferFailure(linkClosed() ? kConnectionLost : timedOut());
        case Answer::Wait::Outcome::cancelled:
            throw TollivaneError::cancelled();
    }
}

void FileTransfer::offer(SendRun& run, std::size_t index)
{
    auto file = std::make_shared<OutgoingFile>();
    const std::uint32_t id = registerOutgoing(file);
    run.ids[index] = id;
    run.offers[index] = file;
    run.started = index + 1;
    const TransferItem& item = run.files[index];
    sendBulkMessage(FileStart{id, run.batch, item.size, offerIndex(index, run.files.size()),
                              run.count, item.relativePath});
}

void FileTransfer::stream(SendRun& run, std::size_t index, const std::stop_token& stop)
{
    const TransferItem& item = run.files[index];
    const auto unreadable = [&](int error) {
        return TransferFailure(run.name(index) + " could not be read: " + errnoText(error));
    };
    // Not blocking, so that a FIFO put where a listed file was cannot hold
    // the batch in open(); only a regular file is read.
    const UniqueFd fd(::open(item.url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        throw unreadable(errno);
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0) {
        throw unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw unreadable(S_ISDIR(info.st_mode) ? EISDIR : EOPNOTSUPP);
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::uint32_t id = run.ids[index];
    std::int64_t remaining = item.size;
    while (remaining > 0) {
        waitForRoom(run, stop);
        // A cancel by the peer of any pending file of the batch ends it.
        if (auto why = run.offers[index]->why()) {
            throw TransferFailure(*why);
        }
        for (std::size_t k = run.finished; k < run.started; ++k) {
            if (auto why = run.offers[k]->why()) {
                throw TransferFailure(*why);
            }
        }

        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(FileData::kMaxChunk)));
        // The payload is the id and the chunk, read straight into place, in
        // a buffer the connection has written before when it has one.
        Bytes payload = m_link.bulkBuffer ? m_link.bulkBuffer(4 + chunk) : Bytes(4 + chunk);
        for (int b = 0; b < 4; ++b) {
            payload[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(id >> (8 * b));
        }
        std::size_t filled = 0;
        while (filled < chunk) {
            const ssize_t got = ::read(fd.get(), payload.data() + 4 + filled, chunk - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw TollivaneError::io("read", errno);
            }
            if (got == 0) {
                throw TransferFailure(run.name(index) + " got shorter while it was being sent.");
            }
            filled += static_cast<std::size_t>(got);
        }
        m_link.sendBulk(RawMessage{codeOf(MessageType::fileData), std::move(payload)});
        run.done += static_cast<std::int64_t>(chunk);
        remaining -= static_cast<std::int64_t>(chunk);
        reportSent(run);
    }
}

bool FileTransfer::reportSent(SendRun& run)
{
    std::int64_t sent = run.done;
    if (m_link.dataCount) {
        const std::uint64_t written = m_link.dataCount().written;
        const std::uint64_t ours = written - std::min(written, run.dataBefore);
        sent = static_cast<std::int64_t>(
            std::min(ours, static_cast<std::uint64_t>(std::max<std::int64_t>(run.done, 0))));
    }
    // Once the whole batch was reported as gone, nothing more moves; a
    // batch of empty files has no progress to show.
    if (run.reported == run.total || run.total <= 0) {
        return false;
    }
    run.reported = sent;
    // The file the line is on: the first that ends after what has gone (the
    // last one once everything has).
    const auto on = std::upper_bound(run.ends.begin(), run.ends.end(), sent);
    const auto index = static_cast<std::size_t>(std::min<std::ptrdiff_t>(
        on - run.ends.begin(), static_cast<std::ptrdiff_t>(run.files.size()) - 1));
    report(TransferStatus{TransferStatus::Progress{true, run.name(index), static_cast<int>(index),
                                                   static_cast<int>(run.files.size()), sent,
                                                   run.total}},
           sent == run.total);
    return sent < run.done;
}

void FileTransfer::waitForRoom(SendRun& run, const std::stop_token& stop)
{
    for (;;) {
        const std::int64_t queued = m_link.queuedBytes ? m_link.queuedBytes() : 0;
        if (stop.stop_requested()) {
            throw TollivaneError::cancelled();
        }
        if (queued <= kBulkRoom) {
            return;
        }
        if (linkClosed()) {
            throw TransferFailure(kConnectionLost);
        }
        m_link.waitForWriter(kRoomRecheck, stop);
        reportSent(run);
    }
}

void FileTransfer::confirm(SendRun& run, std::size_t index, const std::stop_token& stop)
{
    std::int64_t unconfirmed = 0;
    for (std::size_t k = index; k < run.sent; ++k) {
        const std::int64_t size = std::max<std::int64_t>(run.files[k].size, 0);
        unconfirmed = size > std::numeric_limits<std::int64_t>::max() - unconfirmed
                          ? std::numeric_limits<std::int64_t>::max()
                          : unconfirmed + size;
    }
    // While the batch's data is still going out, the wait looks at it every
    // progress interval, so the line's progress goes on being shown.
    const double deadline = m_clock->now() + confirmWait(unconfirmed);
    Answer::Wait finished = Answer::Wait::timedOut();
    for (;;) {
        const double left = std::max(0.0, deadline - m_clock->now());
        const double slice = reportSent(run) ? std::min(left, kProgressInterval) : left;
        finished = run.offers[index]->finished().wait(slice, *m_clock, stop);
        if (finished.outcome != Answer::Wait::Outcome::timedOut || slice >= left) {
            break;
        }
    }
    // A confirmation can come before the next look: what it confirms has
    // gone whole.
    reportSent(run);
    settle(finished, [&] { return "The other computer did not confirm " + run.name(index) + "."; });
    unregisterOutgoing({run.ids[index]});
    run.finished = index + 1;
}

void FileTransfer::cancelStarted(const SendRun& run, const std::string& reason)
{
    // What is still queued of the files the batch leaves goes first, those
    // the peer cancelled itself included: the peer hears the cancel once
    // the data already in the kernel has gone, not after the queue, and no
    // record of a file follows its cancel.
    std::vector<std::uint32_t> cancelled;
    std::vector<std::uint32_t> dropped;
    for (std::size_t k = run.finished; k < run.started; ++k) {
        const auto& file = run.offers[k];
        // The peer's own cancel answers the file too.
        if (file->why()) {
            dropped.push_back(run.ids[k]);
        } else if (!file->finished().isAnswered()) {
            dropped.push_back(run.ids[k]);
            cancelled.push_back(run.ids[k]);
        }
    }
    if (linkClosed()) {
        return;
    }
    if (m_link.dropQueued && !dropped.empty()) {
        m_link.dropQueued(std::move(dropped));
    }
    for (const std::uint32_t id : cancelled) {
        sendBulkMessage(FileCancel{id, reason});
    }
}

void FileTransfer::forget(const SendRun& run)
{
    unregisterOutgoing(
        std::vector<std::uint32_t>(run.ids.begin() + static_cast<long>(run.finished),
                                   run.ids.begin() + static_cast<long>(run.started)));
}

}  // namespace kit
