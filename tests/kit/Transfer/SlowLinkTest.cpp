#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/PassWriter.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/SlowLink.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::kWaitBudget;
using test::kWaitBudgetDuration;

constexpr std::uint8_t kKey = codeOf(MessageType::key);
constexpr std::uint8_t kClipboard = codeOf(MessageType::clipboard);

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The slow lines of these tests: about a Wi-Fi link far from its station, a
// VPN or a relayed Tailscale link; and a tenth of that.
struct Line
{
    const char* name;
    std::int64_t bitsPerSecond;
};
constexpr Line kLines[] = {{"2 Mbit/s", 2'000'000}, {"200 kbit/s", 200'000}};

// A line whose rate falls a hundredfold during a send: from 20 Mbit/s to
// 200 kbit/s (a Wi-Fi link whose station walks away, a mobile link). Its
// router's queue holds as many bytes at either rate, as a router's does:
// 0.9 s at the slow one, 7 ms at the fast one.
constexpr Line kFast{"20 Mbit/s", 20'000'000};
constexpr std::int64_t kFallen = 200'000;
test::SlowLink::Queue fallenQueue() { return test::SlowLink::Queue::holding(kFallen, 0.9); }
test::SlowLink::Queue fastQueue() { return fallenQueue().sameBytes(kFallen, kFast.bitsPerSecond); }

// Whether this kernel has the congestion control `name`; says so where not.
bool kernelHas(const char* name)
{
    const bool has = test::SlowLink::supported(name);
    if (!has) {
        std::printf("left out: this kernel has no %s\n", name);
    }
    return has;
}

bool isFileRecord(std::uint8_t type)
{
    for (const MessageType kind : {MessageType::fileStart, MessageType::fileData,
                                   MessageType::fileEnd, MessageType::fileCancel}) {
        if (type == codeOf(kind)) {
            return true;
        }
    }
    return false;
}

// What the host read, as it came.
struct Arrival
{
    Clock::time_point at;
    std::uint8_t type;
    std::size_t size;
    Bytes payload;                      // kept for keys and copied text only
    std::optional<std::uint32_t> file;  // the id of a file's record
};

// A progress report of the sender's, with the file data the host had read
// by then.
struct Report
{
    Clock::time_point at;
    std::int64_t sent;
    std::int64_t total;
    std::int64_t hostRead;
};

// A viewer sending a file to a host over a slow line, the host played by
// hand: it accepts every file, confirms every ended one and notes when each
// record arrives. Keys the test sends carry their number, so their arrival
// can be matched with their sending.
class SlowSession
{
public:
    explicit SlowSession(const Line& line,
                         std::optional<test::SlowLink::Queue> queue = std::nullopt,
                         std::optional<std::string> congestion = std::nullopt)
        : m_rate(static_cast<double>(line.bitsPerSecond) / 8),
          m_link(line.bitsPerSecond, queue, std::move(congestion)),
          m_pair(m_link.takeViewer(), m_link.takeHost()),
          m_sender(FileTransfer::create(FileTransfer::linkTo(m_pair.viewer), m_folder / "unused"))
    {
        m_sender->setOnStatus([this](const TransferStatus& status) {
            std::lock_guard lock(m_mutex);
            if (const auto* progress = std::get_if<TransferStatus::Progress>(&status.value)) {
                m_reports.push_back({Clock::now(), progress->done, progress->total, m_fileBytes});
                return;
            }
            m_sent = status;
            m_changed.notify_all();
        });
        m_viewerLoop = std::async(std::launch::async, [this] {
            try {
                while (auto message = m_pair.viewer->receive()) {
                    m_sender->handle(*message);
                }
            } catch (const TollivaneError&) {
                // The close ends it.
            }
        });
        m_hostLoop = std::async(std::launch::async, [this] { return host(); });
    }

    ~SlowSession()
    {
        m_pair.viewer->close();
        m_pair.host->close();
        m_sender->close();
        // The batch's thread reports into this object until its end.
        if (m_sending) {
            (void)awaitSent();
        }
    }
    SlowSession(const SlowSession&) = delete;
    SlowSession& operator=(const SlowSession&) = delete;

    // The line's rate in bytes per second.
    double rate() const { return m_rate; }
    Connection& viewer() { return *m_pair.viewer; }

    // Starts sending a file of `seconds` of the line's time; awaitSent()
    // then waits for this send's end, not an earlier one's.
    void sendFile(double seconds)
    {
        {
            std::lock_guard lock(m_mutex);
            m_sent.reset();
        }
        const fs::path file = m_folder / "file.bin";
        std::ofstream(file, std::ios::binary)
            << std::string(static_cast<std::size_t>(m_rate * seconds), 'x');
        m_sending = m_sender->send({file});
        ASSERT_TRUE(m_sending);
    }

    // Waits until the host has read `bytes` of file data; false after the
    // wait budget.
    bool awaitFileData(std::int64_t bytes)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitBudgetDuration, [&] { return m_fileBytes >= bytes; });
    }

    // The file data the host has read so far.
    std::int64_t fileBytes()
    {
        std::lock_guard lock(m_mutex);
        return m_fileBytes;
    }

    // Cancels the send, as Transfer › Cancel does.
    void cancelSend() { m_sender->cancelOutgoing(); }

    // The first record of `type` the host read at or after `from`; nothing
    // after the wait budget.
    std::optional<Arrival> awaitArrival(std::uint8_t type, Clock::time_point from)
    {
        std::unique_lock lock(m_mutex);
        std::optional<Arrival> found;
        m_changed.wait_for(lock, kWaitBudgetDuration, [&] {
            const auto it =
                std::find_if(m_arrivals.begin(), m_arrivals.end(),
                             [&](const Arrival& a) { return a.type == type && a.at >= from; });
            if (it != m_arrivals.end()) {
                found = *it;
            }
            return found.has_value();
        });
        return found;
    }

    // Everything the host read so far.
    std::vector<Arrival> arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

    // Waits for the sender's final report.
    std::optional<TransferStatus> awaitSent()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kWaitBudgetDuration, [&] { return m_sent.has_value(); });
        return m_sent;
    }

    // Queues key record number `number` and notes when.
    void sendKey(std::uint8_t number)
    {
        {
            std::lock_guard lock(m_mutex);
            m_keysSent.push_back(Clock::now());
        }
        m_pair.viewer->send(kKey, Bytes{number});
    }

    // How long each key sent so far took to reach the host (the wait budget
    // for one that never came).
    std::vector<double> keyDelays()
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> delays;
        for (std::size_t number = 0; number < m_keysSent.size(); ++number) {
            const auto arrived =
                std::find_if(m_arrivals.begin(), m_arrivals.end(), [&](const Arrival& a) {
                    return a.type == kKey && a.payload == Bytes{static_cast<std::uint8_t>(number)};
                });
            delays.push_back(arrived == m_arrivals.end()
                                 ? kWaitBudget
                                 : secondsBetween(m_keysSent[number], arrived->at));
        }
        return delays;
    }

    // Waits until the host has read key record number `number`; false after
    // the wait budget.
    bool awaitKey(std::uint8_t number)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitBudgetDuration, [&] {
            return std::any_of(m_arrivals.begin(), m_arrivals.end(), [&](const Arrival& a) {
                return a.type == kKey && a.payload == Bytes{number};
            });
        });
    }

    // The sender's progress reports so far.
    std::vector<Report> reports()
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    test::SlowLink& link() { return m_link; }

    // The rate at which file data arrived between the first arrival at or
    // after `from` and the last one, in bytes per second.
    double fileRateSince(Clock::time_point from)
    {
        std::lock_guard lock(m_mutex);
        std::optional<Clock::time_point> first;
        Clock::time_point last;
        std::int64_t bytes = 0;
        for (const Arrival& a : m_arrivals) {
            if (a.type != codeOf(MessageType::fileData) || a.at < from) {
                continue;
            }
            if (first) {
                bytes += static_cast<std::int64_t>(a.size) - 4;
            } else {
                first = a.at;
            }
            last = a.at;
        }
        return first && last > *first ? static_cast<double>(bytes) / secondsBetween(*first, last)
                                      : 0;
    }

    // The largest file data record the host read.
    std::size_t largestFileRecord()
    {
        std::lock_guard lock(m_mutex);
        std::size_t largest = 0;
        for (const Arrival& a : m_arrivals) {
            if (a.type == codeOf(MessageType::fileData)) {
                largest = std::max(largest, a.size);
            }
        }
        return largest;
    }

    // The host's stream: its records in order and how it ended (nothing:
    // between two records, at the viewer's end).
    struct HostRead
    {
        std::vector<Arrival> arrivals;
        std::optional<TollivaneError> end;
    };
    HostRead hostRead()
    {
        auto end = m_hostLoop.get();
        std::lock_guard lock(m_mutex);
        return {m_arrivals, end};
    }

private:
    std::optional<TollivaneError> host()
    {
        try {
            while (auto message = m_pair.host->receive()) {
                const bool kept = message->type == kKey || message->type == kClipboard;
                const bool ofFile = isFileRecord(message->type) && message->payload.size() >= 4;
                {
                    std::lock_guard lock(m_mutex);
                    m_arrivals.push_back({Clock::now(), message->type, message->payload.size(),
                                          kept ? message->payload : Bytes{},
                                          ofFile ? std::optional(WireReader(message->payload).u32())
                                                 : std::nullopt});
                    if (message->kind() == MessageType::fileData) {
                        m_fileBytes += static_cast<std::int64_t>(message->payload.size()) - 4;
                    }
                }
                m_changed.notify_all();
                if (message->kind() == MessageType::fileStart) {
                    m_pair.host->send(FileAccept{message->decode<FileStart>().id});
                } else if (message->kind() == MessageType::fileEnd) {
                    m_pair.host->send(FileDone{message->decode<FileEnd>().id});
                }
            }
        } catch (const TollivaneError& e) {
            m_changed.notify_all();
            return e;
        }
        m_changed.notify_all();
        return std::nullopt;
    }

    const double m_rate;
    test::TempDir m_folder;
    test::SlowLink m_link;
    test::SealedPair m_pair;
    std::shared_ptr<FileTransfer> m_sender;
    bool m_sending = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Arrival> m_arrivals;            // Guarded by m_mutex.
    std::int64_t m_fileBytes = 0;               // Guarded by m_mutex.
    std::vector<Clock::time_point> m_keysSent;  // Guarded by m_mutex.
    std::optional<TransferStatus> m_sent;       // Guarded by m_mutex.
    std::vector<Report> m_reports;              // Guarded by m_mutex.
    std::future<void> m_viewerLoop;
    std::future<std::optional<TollivaneError>> m_hostLoop;
};

// The cases of a test whose line's wire relayed too many frames late while
// the case measured: on a machine too busy to run the wire on time a share
// or a wait tells of the machine, not of the connection, so such a case is
// not judged, and the test reports itself skipped with what the wire saw
// rather than passed or failed.
class BusyWire
{
public:
    // True, and noted, when `seen` had too many late frames for `name` to
    // be judged.
    bool leftOut(const char* name, const test::DelayWire::Lateness& seen)
    {
        if (!seen.tooMany()) {
            return false;
        }
        m_said += std::string(m_said.empty() ? "not judged on a busy machine: " : "; ") + name +
                  ", the wire relayed " + seen.text();
        return true;
    }
    const std::string& said() const { return m_said; }

private:
    std::string m_said;
};

// A key pressed while a file goes out over a slow line reaches the host
// about as soon as it would on an idle line, whatever congestion control the
// kernel runs and however deep the queue of the router on the line (a home
// router, a Wi-Fi access point, a VPN's far end): the file data ahead of it
// in the kernel and in that queue, in flight and unsent together, stays near
// what the line needs for the rate the file gets and a little room, never a
// whole chunk of a file, nor the router's queue full of it. The file still
// keeps the line busy.
TEST(SlowLink, AKeyDuringAFileSendWaitsLittleBehindARoutersQueue)
{
    struct Case
    {
        const char* name;
        Line line;
        double queueSeconds;
        const char* congestion;
        // The longest a key may take: a few segments of file data at
        // 200 kbit/s (58 ms each), and time for threads that wait for a
        // processor on a busy machine.
        double most;
    };
    const Case cases[] = {
        {"2 Mbit/s behind a queue of 1 s, reno", kLines[0], 1.0, "reno", 0.3},
        {"2 Mbit/s behind a queue of 0.4 s, bbr", kLines[0], 0.4, "bbr", 0.3},
        {"200 kbit/s behind a queue of 0.9 s, reno", kLines[1], 0.9, "reno", 0.5},
        {"200 kbit/s behind a queue of 0.9 s, bbr", kLines[1], 0.9, "bbr", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!kernelHas(c.congestion)) {
            continue;
        }
        SlowSession session(c.line,
                            test::SlowLink::Queue::holding(c.line.bitsPerSecond, c.queueSeconds),
                            c.congestion);
        session.sendFile(6);
        // Past the start, where the line's rate is not known yet.
        ASSERT_TRUE(test::eventually([&] { return session.viewer().sendRate() > 0; }));
        ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(session.rate() / 2)));
        const Clock::time_point steady = Clock::now();
        for (std::uint8_t number = 0; number < 20; ++number) {
            session.sendKey(number);
            std::this_thread::sleep_for(std::chrono::milliseconds(170));
        }
        ASSERT_TRUE(session.awaitSent().has_value());

        const std::vector<double> delays = session.keyDelays();
        EXPECT_LE(*std::max_element(delays.begin(), delays.end()), c.most)
            << "largest file record " << session.largestFileRecord() << " bytes";
        EXPECT_GE(session.fileRateSince(steady), 0.8 * session.rate());
    }
}

// A line whose rate falls a hundredfold during a send (kFast) holds only the
// few tens of kilobytes that 20 Mbit/s needed ahead of the next key, which
// drain within a second or two at the new rate, not seconds more behind what
// the router's queue could not keep. When the rate rises again, the file is
// back at the line's rate within a second.
TEST(SlowLink, AKeyAfterTheLinesRateFallsWaitsForLittleFileData)
{
    for (const char* congestion : {"reno", "bbr"}) {
        SCOPED_TRACE(congestion);
        if (!kernelHas(congestion)) {
            continue;
        }
        SlowSession session(kFast, fastQueue(), congestion);
        session.sendFile(30);
        // Two seconds of the fast line, its window long since grown.
        ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(2 * session.rate())));
        session.link().setRate(kFallen, fallenQueue());
        session.sendKey(0);
        ASSERT_TRUE(session.awaitKey(0));
        EXPECT_LE(session.keyDelays()[0], 2.5);

        const std::int64_t before = session.fileBytes();
        session.link().setRate(kFast.bitsPerSecond, fastQueue());
        const Clock::time_point rise = Clock::now();
        ASSERT_TRUE(session.awaitFileData(before + static_cast<std::int64_t>(2 * session.rate())));
        EXPECT_GE(session.fileRateSince(rise + std::chrono::seconds(1)), 0.8 * session.rate());
    }
}

// The host read keys 0 to 3 in order, `texts` copies of `text` whole, and
// the viewer's end between two records.
void expectKeysThenAnEnd(SlowSession& session, const Bytes& text, int texts)
{
    const auto read = session.hostRead();
    EXPECT_FALSE(read.end) << "the host read: " << read.end->description();
    std::vector<Bytes> keys;
    int wholeTexts = 0;
    for (const Arrival& a : read.arrivals) {
        if (a.type == kKey) {
            keys.push_back(a.payload);
        }
        wholeTexts += a.type == kClipboard && a.payload == text ? 1 : 0;
    }
    EXPECT_EQ(keys, (std::vector<Bytes>{{0}, {1}, {2}, {3}}));
    EXPECT_EQ(wholeTexts, texts);
}

// Keys held when a viewer closes reach the host as releases, and the host
// reads the end of the stream between two records, whatever the close cut
// off on a slow line: a file on its way there, or a large copied text, which
// goes on at the close while the host takes it, even where that takes far
// longer than the close would otherwise wait, and even on a line whose deep
// queue (0.7 s or 0.9 s) leaves the acknowledged count standing now and then
// while it recovers a lost packet.
TEST(SlowLink, TheKeyReleasesOfACloseArriveBeforeAnEndBetweenRecords)
{
    struct Case
    {
        const char* name;
        Line line;
        std::optional<test::SlowLink::Queue> queue;
        // The copied text that goes out while the keys are held, in bytes,
        // and how much of the line's time it has had at the close; no text:
        // a file.
        std::size_t text;
        double closeAfter;
    };
    const Case cases[] = {
        {"a file at 2 Mbit/s", kLines[0], std::nullopt, 0, 0},
        {"a file at 200 kbit/s behind a deep queue", kLines[1], test::SlowLink::Queue::deep(), 0,
         0},
        {"a copied text of 2 s at 2 Mbit/s", kLines[0], std::nullopt, 500'000, 0.3},
        // 40 s of the line, begun 2.5 s before the close.
        {"a copied text of 1 MB at 200 kbit/s behind a deep queue", kLines[1],
         test::SlowLink::Queue::deep(), 1'000'000, 2.5},
        // And behind a queue of 0.9 s, begun a second before the close.
        {"a copied text of 1 MB at 200 kbit/s behind a deeper queue", kLines[1],
         test::SlowLink::Queue{16 * 1024, 0.3}, 1'000'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowSession session(c.line, c.queue);
        const Bytes text(c.text, 'c');
        if (c.text > 0) {
            // Alt and Shift go down, then the text goes out.
            session.sendKey(0);
            session.sendKey(1);
            const std::uint64_t before = session.viewer().socket()->acknowledged().value_or(0);
            session.viewer().send(kClipboard, text, SendClass::allOrNothing);
            const auto taken = static_cast<std::uint64_t>(c.closeAfter * session.rate());
            ASSERT_TRUE(test::eventually([&] {
                return session.viewer().socket()->acknowledged().value_or(0) >= before + taken;
            }));
        } else {
            session.sendFile(30);
            ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(session.rate())));
            session.sendKey(0);
            session.sendKey(1);
            ASSERT_TRUE(session.awaitKey(1));
        }
        // The releases, then the close, as a viewer's close does.
        session.sendKey(2);
        session.sendKey(3);
        session.viewer().close();

        expectKeysThenAnEnd(session, text, c.text > 0 ? 1 : 0);
    }
}

// A close right after the line's rate fell a hundredfold (kFast), while a large
// copied text goes out with Alt and Shift held, lets the text finish and the
// key releases follow it, the host reading the end between two records. The
// router drops what its queue cannot keep at the new rate, and the kernel may
// then wait out a retransmission time-out that the slow line has stretched
// and its back-off doubled (8-11 s seen under bbr): the close judges a stall
// by that time-out, so a live line recovering its losses is not cut.
TEST(SlowLink, ACloseJustAfterTheLinesRateFellLetsACopiedTextFinish)
{
    for (const char* congestion : {"bbr", "reno"}) {
        SCOPED_TRACE(congestion);
        if (!kernelHas(congestion)) {
            continue;
        }
        SlowSession session(kFast, fastQueue(), congestion);
        const Bytes text(1'000'000, 'c');
        // Alt and Shift go down, then the text goes out; the line falls once
        // the host has taken a tenth of it, and the viewer closes 0.1 s later.
        session.sendKey(0);
        session.sendKey(1);
        const std::uint64_t before = session.viewer().socket()->acknowledged().value_or(0);
        session.viewer().send(kClipboard, text, SendClass::allOrNothing);
        ASSERT_TRUE(test::eventually([&] {
            return session.viewer().socket()->acknowledged().value_or(0) >= before + 100'000;
        }));
        session.link().setRate(kFallen, fallenQueue());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.sendKey(2);
        session.sendKey(3);
        session.viewer().close();

        expectKeysThenAnEnd(session, text, 1);
    }
}

// A send's progress counts what the connection has written, not what it has
// queued (about a mebibyte ahead, 40 s of a 200 kbit/s line): at every
// report the bytes shown as sent are at most a record or two, the kernel's
// unsent bytes and the line's own queue ahead of what the host has read.
// While the line is down the reports go on and show nothing moving, so the
// transfer line's rate falls (TransferMeter).
TEST(SlowLink, ASendsProgressFollowsWhatTheLineTook)
{
    const Line& line = kLines[1];
    SlowSession session(line);
    const double rate = session.rate();
    session.sendFile(12);
    ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(4 * rate)));
    const Clock::time_point down = Clock::now();
    session.link().setDown(true);
    // Until the reports have covered four seconds of the outage.
    ASSERT_TRUE(test::eventually([&] {
        const auto reports = session.reports();
        return !reports.empty() && reports.back().at - down > std::chrono::seconds(4);
    }));
    const Clock::time_point up = Clock::now();
    session.link().setDown(false);
    const auto sent = session.awaitSent();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(std::holds_alternative<TransferStatus::Sent>(sent->value));

    // The line's queue and its burst, the kernel's unsent bytes, the record
    // being read and the one behind it, and a busy machine's scheduling.
    const auto record = static_cast<std::int64_t>(PassWriter::bulkRecordFor(rate));
    const std::int64_t margin =
        2 * record + PassWriter::unsentMarkFor(rate) +
        static_cast<std::int64_t>((session.link().queue().latencySeconds + 0.25) * rate) + 4096;
    const std::vector<Report> reports = session.reports();
    ASSERT_FALSE(reports.empty());
    std::vector<std::int64_t> duringOutage;
    for (const Report& r : reports) {
        EXPECT_LE(r.sent - r.hostRead, margin) << r.sent << " of " << r.total;
        if (r.at >= down && r.at <= up) {
            duringOutage.push_back(r.sent);
        }
    }
    EXPECT_EQ(reports.back().sent, reports.back().total);
    // About four a second, and at most what the line took as it went down.
    ASSERT_GE(duringOutage.size(), 8U);
    EXPECT_LE(duringOutage.back() - duringOutage.front(), margin);
}

// Transfer › Cancel during a send over a slow line: the cancelled file's data
// still queued in the program is dropped before its cancel, so the host hears
// the cancel once what the kernel and the line already hold has crossed, not
// after the mebibyte queued behind it (34 s at 250 kbit/s), no record of the
// file follows its cancel, and the next send starts at once.
TEST(SlowLink, ACancelGoesAheadOfTheFileDataQueuedBeforeIt)
{
    const Line line{"250 kbit/s", 250'000};
    SlowSession session(line, test::SlowLink::Queue::holding(line.bitsPerSecond, 0.4));
    session.sendFile(60);
    ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(2 * session.rate())));
    const Clock::time_point clicked = Clock::now();
    session.cancelSend();
    ASSERT_TRUE(session.awaitSent().has_value());
    const Clock::time_point again = Clock::now();
    session.sendFile(1);

    const auto cancel = session.awaitArrival(codeOf(MessageType::fileCancel), clicked);
    ASSERT_TRUE(cancel);
    const auto next = session.awaitArrival(codeOf(MessageType::fileStart), again);
    ASSERT_TRUE(next);
    // About a second at most on this line; a loaded machine gets three.
    EXPECT_LE(secondsBetween(clicked, cancel->at), 3.0);
    EXPECT_LE(secondsBetween(cancel->at, next->at), 3.0);
    for (const Arrival& a : session.arrivals()) {
        EXPECT_FALSE(a.at > cancel->at && a.file == cancel->file && a.type != kKey)
            << "a record of the cancelled file after its cancel, of type " << int{a.type};
    }
}

// A file keeps the line on a long, jittery or changing path: the window holds
// only what the file's own bytes add to the queue, so a base round trip of
// tens of milliseconds, or a Wi-Fi link's random delay, is never taken for a
// queue of ours (it once held the file to half the line or less there), and a
// path whose round trip grows (a Tailscale link that falls back to a relay)
// is followed within seconds.
TEST(SlowLink, AFileKeepsTheLineOnALongJitteryOrChangingPath)
{
    using Delay = test::SlowLink::Delay;
    using std::chrono::milliseconds;
    struct Case
    {
        const char* name;
        Delay delay;
        // The path as it becomes mid-send, if it changes.
        std::optional<Delay> later;
    };
    const Case cases[] = {
        {"40 ms", {milliseconds(20), milliseconds(0)}, std::nullopt},
        {"up to 10 ms of jitter each way", {milliseconds(0), milliseconds(10)}, std::nullopt},
        {"2 ms, then 40 ms", {milliseconds(1), milliseconds(0)}, Delay{milliseconds(20), {}}},
    };
    BusyWire busy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowSession session(kFast, test::SlowLink::Queue::holding(kFast.bitsPerSecond, 0.1));
        session.link().setDelay(c.delay);
        session.sendFile(30);
        ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(2 * session.rate())));
        if (c.later) {
            session.link().setDelay(*c.later);
            // The base follows within seconds.
            std::this_thread::sleep_for(std::chrono::seconds(10));
        }
        const std::int64_t before = session.fileBytes();
        const Clock::time_point from = Clock::now();
        const test::DelayWire::Lateness lateBefore = session.link().wireLateness();
        ASSERT_TRUE(session.awaitFileData(before + static_cast<std::int64_t>(4 * session.rate())));
        const double share = static_cast<double>(session.fileBytes() - before) /
                             (session.rate() * secondsBetween(from, Clock::now()));
        const test::DelayWire::Lateness late = session.link().wireLateness() - lateBefore;
        if (busy.leftOut(c.name, late)) {
            continue;
        }
        // About 0.95 on a quiet machine. The window that took our own
        // queue for the path kept 0.4 to 0.55 here.
        EXPECT_GE(share, 0.6) << "the wire relayed " << late.text();
    }
    if (!busy.said().empty()) {
        GTEST_SKIP() << busy.said();
    }
}

// Beside another bulk flow through a deep router queue, the file keeps a
// share of the line: that flow's queue is not the file's own, and holding the
// file back would not shorten it. Here a download whose data the file's
// acknowledgements wait behind: the file once fell to its least window
// there, 3 segments a round trip (0.05 of the line).
TEST(SlowLink, AFileKeepsAShareBesideAnotherFlow)
{
    struct Case
    {
        const char* name;
        test::SlowLink::Way way;
        double least;
    };
    const Case cases[] = {
        // The file's way, the kernel's own share against a flow that
        // started first varies from run to run (0.1 to 0.4 of the line,
        // 0.37 with nothing held back) too much for a bound here: the
        // interactivity benchmark reports it.
        {"the other way", test::SlowLink::Way::fromPeer, 0.4},
    };
    BusyWire busy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!kernelHas("reno")) {
            return;
        }
        SlowSession session(kLines[0], test::SlowLink::Queue::holding(kLines[0].bitsPerSecond, 0.4),
                            "reno");
        const auto other = session.link().startCrossFlow(c.way, "reno");
        session.sendFile(60);
        ASSERT_TRUE(session.awaitFileData(static_cast<std::int64_t>(3 * session.rate())));
        const std::int64_t before = session.fileBytes();
        const Clock::time_point from = Clock::now();
        const test::DelayWire::Lateness lateBefore = session.link().wireLateness();
        ASSERT_TRUE(session.awaitFileData(before +
                                          static_cast<std::int64_t>(6 * c.least * session.rate())));
        const double share = static_cast<double>(session.fileBytes() - before) /
                             (session.rate() * secondsBetween(from, Clock::now()));
        const test::DelayWire::Lateness late = session.link().wireLateness() - lateBefore;
        if (!busy.leftOut(c.name, late)) {
            EXPECT_GE(share, c.least) << "the wire relayed " << late.text();
        }
        other->stop();
    }
    if (!busy.said().empty()) {
        GTEST_SKIP() << busy.said();
    }
}

}  // namespace
}  // namespace kit
