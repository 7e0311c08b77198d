#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Link/PeerSilence.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/SlowLink.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;
using test::kWaitBudgetDuration;

constexpr std::uint8_t kKey = codeOf(MessageType::key);
constexpr std::uint8_t kClipboard = codeOf(MessageType::clipboard);
constexpr std::uint8_t kFileData = codeOf(MessageType::fileData);
// The id that file data records begin with.
const Bytes kFileId = {1, 0, 0, 0};

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

double secondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double secondsOf(Clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// What one side of a session saw, shared between the test and that side's
// receive loop.
struct Seen
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RawMessage> messages;
    // When each of `messages` came.
    std::vector<Clock::time_point> arrivals;
    std::optional<Clock::time_point> textAt;
    // How and when the loop ended: nothing between records.
    bool ended = false;
    std::optional<TollivaneError> end;
    Clock::time_point endedAt;

    void add(const RawMessage& message)
    {
        {
            std::lock_guard lock(mutex);
            messages.push_back(message);
            arrivals.push_back(Clock::now());
            if (message.type == kClipboard && !textAt) {
                textAt = arrivals.back();
            }
        }
        changed.notify_all();
    }
    void finish(std::optional<TollivaneError> error)
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
            end = std::move(error);
            endedAt = Clock::now();
        }
        changed.notify_all();
    }
    template <class Ready>
    bool await(Ready ready)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWaitBudgetDuration, ready);
    }
};

// The viewer's side of a signed-in session as the program runs it: the
// keep-alive pinger and a loop that takes every message, under a receive
// time-out of `timeout` seconds.
class ViewerSide
{
public:
    ViewerSide(std::shared_ptr<Connection> connection, double timeout)
        : m_connection(std::move(connection))
    {
        m_connection->setReceiveTimeout(timeout);
        m_pinger = SessionKeepalive::startPinging(m_connection);
        m_loop = std::jthread([this] {
            try {
                while (auto message = m_connection->receive()) {
                    seen.add(*message);
                }
                seen.finish(std::nullopt);
            } catch (const TollivaneError& e) {
                seen.finish(e);
            }
        });
    }
    ~ViewerSide() { m_connection->close(); }
    ViewerSide(const ViewerSide&) = delete;
    ViewerSide& operator=(const ViewerSide&) = delete;

    Seen seen;

private:
    std::shared_ptr<Connection> m_connection;
    NamedThread m_pinger;
    std::jthread m_loop;
};

// The keys the host saw, in order, how many copied texts equal to `text`,
// and the file data it read, joined.
struct HostKeys
{
    std::vector<Bytes> keys;
    int texts = 0;
    Bytes fileData;
};
HostKeys keysAndTexts(Seen& host, const Bytes& text)
{
    std::lock_guard lock(host.mutex);
    HostKeys result;
    for (const RawMessage& message : host.messages) {
        if (message.type == kKey) {
            result.keys.push_back(message.payload);
        }
        result.texts += message.type == kClipboard && message.payload == text ? 1 : 0;
        if (message.type == kFileData && message.payload.size() >= kFileId.size()) {
            result.fileData.insert(result.fileData.end(), message.payload.begin() + 4,
                                   message.payload.end());
        }
    }
    return result;
}

// A text copied while the viewer has the focus takes longer on a slow line
// than the session's receive time-out; the host's picture is still, so its
// Pongs are all the viewer hears, and the Pings they answer wait behind the
// text, and behind the line's queue, which holds 0.7 s at 200 kbit/s and 2 s
// at 64 kbit/s. A file may be going out meanwhile, its records taking turns
// with the Pings. The session stays up: the text arrives whole and once, the
// keys typed after it all follow, and the file arrives whole.
TEST(SlowLinkSession, ACopiedTextLongerThanTheTimeOutKeepsTheSession)
{
    struct Case
    {
        const char* name;
        std::int64_t bitsPerSecond;
        double timeout;
        // Of the line's time.
        double textSeconds;
        double fileSeconds;
    };
    const Case cases[] = {
        {"a text of 20 s at 200 kbit/s", 200'000, ViewerHandshake::kSessionReceiveTimeout, 20, 0},
        {"a text of 4 s while a file goes out at 200 kbit/s", 200'000, 2, 4, 6},
        {"a text of 5 s at 64 kbit/s", 64'000, 2, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = static_cast<double>(c.bitsPerSecond) / 8;
        test::SlowLink link(c.bitsPerSecond, test::SlowLink::Queue::deep());
        test::SealedPair pair(link.takeViewer(), link.takeHost());
        pair.host->setReceiveTimeout(HostHandshake::kSessionReceiveTimeout);
        Seen host;
        std::jthread hostLoop([&] {
            TestHostSession::run(pair.host, [&](const RawMessage& message) { host.add(message); });
            host.finish(std::nullopt);
        });
        ViewerSide viewer(pair.viewer, c.timeout);
        // The picture has come and stays as it is.
        ASSERT_TRUE(viewer.seen.await([&] {
            for (const RawMessage& message : viewer.seen.messages) {
                if (message.kind() == MessageType::frame) {
                    return true;
                }
            }
            return viewer.seen.ended;
        }));

        // The file goes out in chunks as a sender queues them; the text is
        // copied once the host has had some of it.
        const Bytes file = pattern(static_cast<std::size_t>(c.fileSeconds * rate));
        for (std::size_t at = 0; at < file.size(); at += FileData::kMaxChunk) {
            Bytes chunk = kFileId;
            const std::size_t end = std::min(file.size(), at + FileData::kMaxChunk);
            chunk.insert(chunk.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(end));
            pair.viewer->sendBulk(kFileData, std::move(chunk), kFileId.size());
        }
        if (!file.empty()) {
            ASSERT_TRUE(host.await([&] {
                return std::any_of(host.messages.begin(), host.messages.end(),
                                   [](const RawMessage& m) { return m.type == kFileData; }) ||
                       host.ended;
            }));
        }
        const Bytes text(static_cast<std::size_t>(c.textSeconds * rate), 'c');
        pair.viewer->send(kClipboard, text, SendClass::allOrNothing);
        for (std::uint8_t number = 0; number < 20; ++number) {
            pair.viewer->send(kKey, Bytes{number});
        }
        // Under the host's lock.
        EXPECT_TRUE(host.await([&] {
            int keys = 0;
            std::size_t fileData = 0;
            for (const RawMessage& m : host.messages) {
                keys += m.type == kKey ? 1 : 0;
                fileData += m.type == kFileData ? m.payload.size() - kFileId.size() : 0;
            }
            return (keys == 20 && fileData == file.size()) || host.ended;
        }));

        {
            std::lock_guard lock(viewer.seen.mutex);
            EXPECT_FALSE(viewer.seen.ended)
                << "the viewer's session ended: "
                << (viewer.seen.end ? viewer.seen.end->description() : "between records");
        }
        const HostKeys seen = keysAndTexts(host, text);
        EXPECT_EQ(seen.texts, 1);
        std::vector<Bytes> expected;
        for (std::uint8_t number = 0; number < 20; ++number) {
            expected.push_back({number});
        }
        EXPECT_EQ(seen.keys, expected);
        EXPECT_TRUE(seen.fileData == file) << seen.fileData.size() << " of " << file.size();
    }
}

// When the host had the first Ping the viewer wrote after its wait began,
// as closely as the test can tell, on the test's clock. The wait began once
// the viewer had the last message the host sent, at `spokeAt`; the viewer's
// loop had that message at `heard`. A Ping is written after it is made (its
// payload holds the pinging clock's reading then) and reaches the host after
// it is written: so that Ping came no earlier than the first to reach the
// host after `spokeAt`, and no later than the first made after `heard`.
struct FirstPing
{
    Clock::time_point earliest;
    Clock::time_point latest;
};
std::optional<FirstPing> firstPingOfTheWait(const Seen& host, Clock::time_point spokeAt,
                                            Clock::time_point heard)
{
    // The pinging clock counts through suspend; only its distance from this
    // one matters, and it stays put while a test runs.
    const double pingClockAhead = SystemClock().now() - secondsOf(Clock::now());
    std::optional<Clock::time_point> earliest;
    for (std::size_t i = 0; i < host.messages.size(); ++i) {
        if (host.messages[i].kind() != MessageType::ping) {
            continue;
        }
        const Clock::time_point came = host.arrivals[i];
        if (!earliest && came > spokeAt) {
            earliest = came;
        }
        const auto made = SessionKeepalive::echoedNanoseconds(host.messages[i].payload);
        if (earliest && made &&
            static_cast<double>(*made) / 1e9 - pingClockAhead > secondsOf(heard)) {
            return FirstPing{*earliest, came};
        }
    }
    return std::nullopt;
}

// A host that cannot answer is still given up a time-out after it could
// have: the silence counts from when the Pings reached it, not from when
// they were queued, nor from before a long text held them back. Here with a
// 4 s time-out on a 2 Mbit/s line.
TEST(SlowLinkSession, AHostThatDoesNotAnswerIsGivenUpATimeOutAfterItCould)
{
    // Long enough for a host thread that a busy machine keeps waiting to
    // read a text of more than a megabyte.
    constexpr double kTimeout = 4;
    // How late the viewer may notice, beyond the time-out: the line's delay,
    // its look at the acknowledgements and a busy machine's scheduling.
    constexpr double kLate = PeerSilence::kLookSeconds + 1.0;
    struct Case
    {
        const char* name;
        // The line's seconds of copied text the viewer sends once the
        // session runs, after which the host answers nothing; none: the host
        // never answers.
        double textSeconds;
    };
    const Case cases[] = {
        {"a host that never answers", 0},
        {"a host that stops answering once it has a text of 6 s", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SlowLink link(2'000'000);
        test::SealedPair pair(link.takeViewer(), link.takeHost());
        const bool answers = c.textSeconds > 0;
        Seen host;
        // When the host last queued a message for the viewer. Guarded by
        // host.mutex.
        Clock::time_point spokeAt;
        const auto answer = [&](Bytes payload) {
            {
                std::lock_guard lock(host.mutex);
                spokeAt = Clock::now();
            }
            pair.host->send(Pong{std::move(payload)});
        };
        std::jthread hostLoop([&] {
            try {
                bool hadText = false;
                while (auto message = pair.host->receive()) {
                    // Noted before it is answered: it came before the answer.
                    host.add(*message);
                    hadText = hadText || message->type == kClipboard;
                    if (message->kind() == MessageType::ping && answers && !hadText) {
                        answer(message->payload);
                    }
                }
                host.finish(std::nullopt);
            } catch (const TollivaneError& e) {
                host.finish(e);
            }
        });
        ViewerSide viewer(pair.viewer, kTimeout);
        // The host's first message, as its picture would be, starts the
        // viewer's wait under the time-out.
        answer(Bytes(SessionKeepalive::kPayloadSize));
        if (answers) {
            // The session runs: Pongs have come.
            ASSERT_TRUE(viewer.seen.await([&] { return !viewer.seen.messages.empty(); }));
            pair.viewer->send(kClipboard,
                              Bytes(static_cast<std::size_t>(c.textSeconds * 250'000), 'c'),
                              SendClass::allOrNothing);
        }
        ASSERT_TRUE(viewer.seen.await([&] { return viewer.seen.ended; }));

        std::lock_guard lock(viewer.seen.mutex);
        ASSERT_TRUE(viewer.seen.end);
        EXPECT_EQ(*viewer.seen.end, TollivaneError::timeout());
        std::lock_guard hostLock(host.mutex);
        // The host had the whole text before the viewer gave up.
        ASSERT_EQ(host.textAt.has_value(), answers);
        // From when the host had the first Ping of the viewer's last wait,
        // which it could answer: the first after the host's first message, or
        // the first after the text.
        ASSERT_FALSE(viewer.seen.arrivals.empty());
        const auto ping = firstPingOfTheWait(host, spokeAt, viewer.seen.arrivals.back());
        ASSERT_TRUE(ping) << "the host had no Ping of the viewer's last wait";
        const auto since = [&](Clock::time_point from) {
            return std::chrono::duration<double>(viewer.seen.endedAt - from).count();
        };
        // The Ping behind the text goes whole into the kernel a little before
        // the host has read the text: the line's queue, and the host's own
        // work on more than a megabyte.
        EXPECT_GE(since(ping->earliest), kTimeout - 0.5);
        EXPECT_LE(since(ping->latest), kTimeout + kLate);
    }
}

// Watches the viewer's socket until the viewer's session ends, noting when
// the host last took a byte of what the viewer wrote; returns the seconds
// from then to the end, or nothing when the session did not end by a time-out.
std::optional<double> givenUpAfterLastByte(Connection& connection, Seen& viewer)
{
    std::optional<std::uint64_t> acked;
    Clock::time_point lastTaken = Clock::now();
    const auto ended = [&] {
        std::lock_guard lock(viewer.mutex);
        return viewer.ended;
    };
    // The kernel's count changes without a signal: looked at every 10 ms.
    while (!ended() && secondsSince(lastTaken) < test::kWaitBudget) {
        const auto now = connection.socket()->acknowledged();
        if (now != acked) {
            acked = now;
            lastTaken = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(viewer.mutex);
    EXPECT_TRUE(viewer.ended);
    if (!viewer.end || *viewer.end != TollivaneError::timeout()) {
        ADD_FAILURE() << "the session ended otherwise: "
                      << (viewer.end ? viewer.end->description() : "between records");
        return std::nullopt;
    }
    return std::chrono::duration<double>(viewer.endedAt - lastTaken).count();
}

// A host that takes no more bytes while the viewer is still writing a long
// text to it, the Pings waiting behind the text, is given up a time-out
// after the last byte it took: the line goes down, or the host stops
// reading.
TEST(SlowLinkSession, AHostThatTakesNothingMoreIsGivenUpATimeOutAfterItsLastByte)
{
    constexpr double kTimeout = 2;
    constexpr double kLate = PeerSilence::kLookSeconds + 1.0;
    {
        SCOPED_TRACE("the line goes down during a text of 20 s");
        test::SlowLink link(200'000);
        test::SealedPair pair(link.takeViewer(), link.takeHost());
        std::jthread hostLoop([&] { TestHostSession::run(pair.host, [](const RawMessage&) {}); });
        // The host hears no end over a line that is down: closed here, before
        // its loop is waited for.
        const std::shared_ptr<void> closeHost(nullptr, [&](void*) { pair.host->close(); });
        ViewerSide viewer(pair.viewer, kTimeout);
        ASSERT_TRUE(viewer.seen.await([&] { return !viewer.seen.messages.empty(); }));
        const std::uint64_t before = pair.viewer->socket()->acknowledged().value_or(0);
        pair.viewer->send(kClipboard, Bytes(20 * 25'000, 'c'), SendClass::allOrNothing);
        // Three seconds of it have gone: longer than the time-out.
        ASSERT_TRUE(test::eventually([&] {
            return pair.viewer->socket()->acknowledged().value_or(0) >= before + 3 * 25'000;
        }));
        link.setDown(true);
        const auto after = givenUpAfterLastByte(*pair.viewer, viewer.seen);
        ASSERT_TRUE(after);
        EXPECT_GE(*after, kTimeout - 0.1);
        EXPECT_LE(*after, kTimeout + kLate);
    }
    {
        SCOPED_TRACE("the host stops reading");
        test::SealedPair pair;
        std::atomic<bool> stop{false};
        Seen host;
        // Answers Pings until told to stop, then takes no more messages:
        // its reader stops once its inbox is full, and the kernel's buffers
        // fill behind it.
        std::jthread hostLoop([&] {
            while (auto message = pair.host->receive()) {
                if (stop) {
                    break;
                }
                if (message->kind() == MessageType::ping) {
                    pair.host->send(Pong{message->payload});
                }
            }
            host.finish(std::nullopt);
        });
        ViewerSide viewer(pair.viewer, kTimeout);
        pair.host->send(Pong{Bytes(SessionKeepalive::kPayloadSize)});
        ASSERT_TRUE(viewer.seen.await([&] { return viewer.seen.messages.size() >= 2; }));
        stop = true;
        ASSERT_TRUE(host.await([&] { return host.ended; }));
        // Keys fill its inbox; the texts, each as large as a host takes,
        // then fill the kernel's buffers.
        for (std::uint8_t i = 0; i < 2 * Connection::kMaxInboxMessages; ++i) {
            pair.viewer->send(kKey, Bytes{i});
        }
        for (int i = 0; i < 4; ++i) {
            pair.viewer->send(kClipboard, Bytes(3 * 1024 * 1024, 'c'), SendClass::allOrNothing);
        }
        const auto after = givenUpAfterLastByte(*pair.viewer, viewer.seen);
        ASSERT_TRUE(after);
        // The time-out counts from the acknowledgement of the first Ping
        // the host did not answer, which may come before the texts filled
        // its buffers: by as long as the kernel takes to fill them, which a
        // busy machine stretched past half a second (1.49 s here once).
        EXPECT_GE(*after, kTimeout - 1.0);
        EXPECT_LE(*after, kTimeout + kLate);
    }
}

}  // namespace
}  // namespace kit
