#pragma once

// Header-only and free of the test framework, as TwoHostLink, which makes
// it.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kit/Util/UniqueFd.hpp"

namespace kit::test {

// A wire that only delays: two tap devices, and a thread for each way that
// reads every frame from one tap and writes it to the other once its delay
// is up. Nothing else touches the frames: no queue, no rate, no loss (but
// for a wire holding more than kMostHeld bytes one way, which drops what
// comes on top, as a full buffer would). A router's namespace puts each tap
// in a bridge of its own, so the wire joins the two bridges.
//
// Each way has a base delay and a jitter: a frame read at time t leaves at
// t + base + a sample of 0..jitter (uniform, from a generator seeded per
// way, so a run repeats), but never before the frame read before it that
// way: a wire keeps each way's order, and a frame behind a late one waits
// for it. With both at 0 a frame leaves as soon as it is read. setDelay()
// takes effect from the next frame read; frames already on the wire keep
// the time they were given.
//
// The taps are made in the namespace of the thread that makes the wire;
// they and the threads last as long as the wire. Frames are read into a
// buffer of kFrameRoom bytes and written back whole, so a frame larger than
// the taps' MTU (a segment the kernel did not split) crosses intact.
// setDelay(), hold() and lateness() may be called from any thread. The
// constructor throws std::runtime_error naming the failed step.
//
// The relay threads run in this process, so on a busy machine one may wait
// for a processor while a frame of its comes due, and the frame then leaves
// later than its delay said: a figure measured over such a wire says as much
// of the machine as of the code under test. The wire counts the frames it
// wrote more than kLateBy after they were due (lateness()), so a test or a
// benchmark can tell a measure the wire disturbed from a real one. A frame
// that leaves as soon as it is read (no delay, nothing held ahead of it) is
// never counted: the wire cannot tell how long it waited in the tap.
class DelayWire
{
public:
    // The two ways: forth from the first tap to the second, back the other way.
    enum class Way
    {
        forth,
        back
    };

    struct Delay
    {
        std::chrono::microseconds base{0};
        std::chrono::microseconds jitter{0};
    };

    // The frames the wire has written so far, both ways, and how many of
    // them left more than kLateBy after they were due.
    struct Lateness
    {
        std::uint64_t frames = 0;
        std::uint64_t late = 0;

        Lateness operator-(const Lateness& earlier) const
        {
            return {frames - earlier.frames, late - earlier.late};
        }
        // The late ones' share of the frames; 0 without any.
        double share() const
        {
            return frames > 0 ? static_cast<double>(late) / static_cast<double>(frames) : 0;
        }
        // Whether so many were late that a rate or a delay measured over
        // these frames tells of a machine too busy to run the wire on time
        // rather than of what crossed it.
        bool tooMany() const { return share() > kMostLateShare; }
        // As "12 of 4000 frames late", for a report.
        std::string text() const
        {
            return std::to_string(late) + " of " + std::to_string(frames) + " frames late";
        }

        static constexpr double kMostLateShare = 0.02;
    };

    // How late a frame may leave before it counts as late: a timer's own
    // slack and a thread's wake-up on a quiet machine stay well inside it.
    static constexpr std::chrono::microseconds kLateBy{2000};

    // A frame as large as a tap hands over, with room for its link header.
    static constexpr std::size_t kFrameRoom = 65536 + 1024;
    // What the wire holds one way at most: far more than any line of the
    // tests keeps in flight over its longest delay.
    static constexpr std::size_t kMostHeld = std::size_t{64} * 1024 * 1024;

    DelayWire(const std::string& first, const std::string& second, std::uint64_t seed = 98)
        : m_taps{openTap(first), openTap(second)},
          m_timers{openTimer(), openTimer()},
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (!m_wake.valid()) {
            throw std::runtime_error(std::string("delay wire: eventfd: ") + std::strerror(errno));
        }
        m_threads[0] = std::jthread(
            [this, seed](std::stop_token stop) { relay(Way::forth, seed, std::move(stop)); });
        m_threads[1] = std::jthread(
            [this, seed](std::stop_token stop) { relay(Way::back, seed + 1, std::move(stop)); });
    }

    // Stops both threads (through their stop tokens) and closes the taps.
    ~DelayWire() = default;

    DelayWire(const DelayWire&) = delete;
    DelayWire& operator=(const DelayWire&) = delete;

    void setDelay(Way way, Delay delay)
    {
        std::lock_guard lock(m_mutex);
        m_delays[index(way)] = delay;
    }

    Delay delay(Way way) const
    {
        std::lock_guard lock(m_mutex);
        return m_delays[index(way)];
    }

    // Holds every frame read one way during the next `span` until its end
    // at the least, and those behind them in order: a link that stops for
    // a moment and then delivers what it kept (a Wi-Fi link's hiccup).
    void hold(Way way, std::chrono::microseconds span)
    {
        std::lock_guard lock(m_mutex);
        m_holdUntil[index(way)] = Clock::now() + span;
    }

    Lateness lateness() const
    {
        return {m_frames.load(std::memory_order_relaxed), m_late.load(std::memory_order_relaxed)};
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Frame
    {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    // What one way's thread works with; its own.
    struct Lane
    {
        int in = -1;
        int out = -1;
        int timer = -1;
        std::mt19937_64 random;
        std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kFrameRoom);
        std::deque<Frame> held;
        std::size_t heldBytes = 0;
        Clock::time_point lastDue;
        std::optional<Clock::time_point> armed;  // the timer's time, while it is set
    };

    static std::size_t index(Way way) { return way == Way::forth ? 0 : 1; }

    // A tap device named `name` in the calling thread's namespace, which
    // lives while the descriptor is open. Reads never block: the relay waits
    // in poll.
    static UniqueFd openTap(const std::string& name)
    {
        UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
        if (!fd.valid()) {
            throw std::runtime_error(std::string("delay wire: open /dev/net/tun: ") +
                                     std::strerror(errno));
        }
        ifreq request{};
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        name.copy(request.ifr_name, IFNAMSIZ - 1);
        if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) {
            throw std::runtime_error("delay wire: TUNSETIFF " + name + ": " + std::strerror(errno));
        }
        return fd;
    }

    // A timer on the monotonic clock, which steady_clock reads. It fires at
    // the time it is set to, with no slack: a poll's own time-out may end
    // up to a thousandth of its length late (40 µs of 40 ms).
    static UniqueFd openTimer()
    {
        UniqueFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        if (!fd.valid()) {
            throw std::runtime_error(std::string("delay wire: timerfd_create: ") +
                                     std::strerror(errno));
        }
        return fd;
    }

    // Moves one way's frames until the wire stops: writes each as it comes
    // due, then sleeps until the next is due, a frame comes or the wire
    // stops.
    void relay(Way way, std::uint64_t seed, const std::stop_token& stop)
    {
        ::pthread_setname_np(::pthread_self(), way == Way::forth ? "delay wire >" : "delay wire <");
        const std::stop_callback wake(stop, [this] {
            const std::uint64_t one = 1;
            (void)!::write(m_wake.get(), &one, sizeof one);
        });
        Lane lane;
        lane.in = m_taps[index(way)].get();
        lane.out = m_taps[1 - index(way)].get();
        lane.timer = m_timers[index(way)].get();
        lane.random.seed(seed);
        while (!stop.stop_requested()) {
            const Clock::time_point now = Clock::now();
            while (!lane.held.empty() && lane.held.front().due <= now) {
                const std::vector<std::uint8_t>& frame = lane.held.front().bytes;
                (void)!::write(lane.out, frame.data(), frame.size());
                m_frames.fetch_add(1, std::memory_order_relaxed);
                if (now - lane.held.front().due > kLateBy) {
                    m_late.fetch_add(1, std::memory_order_relaxed);
                }
                lane.heldBytes -= frame.size();
                lane.held.pop_front();
            }
            if (!lane.held.empty() && lane.armed != lane.held.front().due) {
                lane.armed = lane.held.front().due;
                const auto since = std::chrono::nanoseconds(lane.armed->time_since_epoch()).count();
                itimerspec at{};
                at.it_value.tv_sec = static_cast<time_t>(since / 1'000'000'000);
                at.it_value.tv_nsec = static_cast<long>(since % 1'000'000'000);
                if (::timerfd_settime(lane.timer, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
                    std::fprintf(stderr, "delay wire: timerfd_settime: %s\n", std::strerror(errno));
                    return;
                }
            }
            std::array<pollfd, 3> fds{pollfd{lane.in, POLLIN, 0}, pollfd{lane.timer, POLLIN, 0},
                                      pollfd{m_wake.get(), POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                std::fprintf(stderr, "delay wire: poll: %s\n", std::strerror(errno));
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                // Fired, and so disarmed; reading clears it.
                std::uint64_t expirations = 0;
                (void)!::read(lane.timer, &expirations, sizeof expirations);
                lane.armed.reset();
            }
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
                std::fprintf(stderr, "delay wire: the tap failed\n");
                return;
            }
            if ((fds[0].revents & POLLIN) != 0 && !take(way, lane)) {
                return;
            }
        }
    }

    // Reads what the lane's tap has, a bounded batch so frames that come due
    // while a fast line keeps the tap full are not held up behind reads,
    // and gives each frame its time; a frame due at once goes straight out.
    // False when the tap failed.
    bool take(Way way, Lane& lane)
    {
        for (int frames = 0; frames < 64; ++frames) {
            const ssize_t got = ::read(lane.in, lane.buffer.data(), lane.buffer.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN) {
                    return true;
                }
                std::fprintf(stderr, "delay wire: read: %s\n", std::strerror(errno));
                return false;
            }
            const auto size = static_cast<std::size_t>(got);
            // Taken for each frame, so a delay set before a frame was sent
            // holds for it even when the read that brought it began earlier.
            Delay delay;
            Clock::time_point holdUntil;
            {
                std::lock_guard lock(m_mutex);
                delay = m_delays[index(way)];
                holdUntil = m_holdUntil[index(way)];
            }
            std::uniform_int_distribution<std::int64_t> jitter(
                0, std::chrono::nanoseconds(delay.jitter).count());
            const Clock::time_point now = Clock::now();
            lane.lastDue =
                std::max({lane.lastDue, holdUntil,
                          now + delay.base + std::chrono::nanoseconds(jitter(lane.random))});
            if (lane.held.empty() && lane.lastDue <= now) {
                (void)!::write(lane.out, lane.buffer.data(), size);
                m_frames.fetch_add(1, std::memory_order_relaxed);
            } else if (lane.heldBytes + size <= kMostHeld) {
                lane.held.push_back(
                    {lane.lastDue,
                     std::vector<std::uint8_t>(lane.buffer.begin(), lane.buffer.begin() + got)});
                lane.heldBytes += size;
            }
        }
        return true;
    }

    const std::array<UniqueFd, 2> m_taps;
    const std::array<UniqueFd, 2> m_timers;  // by way
    // Readable once the wire stops; never read, so both threads see it.
    const UniqueFd m_wake;
    mutable std::mutex m_mutex;
    std::array<Delay, 2> m_delays{};                 // by way; guarded by m_mutex
    std::array<Clock::time_point, 2> m_holdUntil{};  // by way; guarded by m_mutex
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<std::uint64_t> m_late{0};
    // Last, so they stop before the descriptors they use close.
    std::array<std::jthread, 2> m_threads;
};

}  // namespace kit::test
