#include "kit/Link/BulkWindow.hpp"

#include <algorithm>
#include <utility>

namespace kit {
namespace {

// More writes than this awaiting their acknowledgement only happen on a fast
// line, where the oldest are long since measured by a newer one.
constexpr std::size_t kMostWrites = 256;
// A rate sample spans at least a round trip, and never less than this, so a
// burst of acknowledgements a moment apart is not taken for the line.
constexpr double kLeastRateSpan = 0.01;
// Nor more than this, however long the round trip grew: after a fall of the
// line's rate our own queue makes it seconds long.
constexpr double kMostRateSpan = 0.25;
// A drain that has not measured the line after this many round trips (the
// writer had nothing to write, or the acknowledgements stopped) ends anyway.
constexpr double kDrainRoundTrips = 3;
constexpr double kLeastDrain = 0.05;
// A drain that found the base below this share of what it was ran into our
// own queue still counted in it, and held the line to a window made of it:
// the next one follows at once, until the base holds.
constexpr double kBaseHolds = 0.75;
// How many round trips the writes are watched for a rise of the base, and
// how long at the least and the most.
constexpr double kRiseRoundTrips = 3;
constexpr double kLeastRiseSpan = 0.1;
constexpr double kMostRiseSpan = 1.0;
// The best rate is the best of this many round trips of the path with its
// room, and of at least this long.
constexpr double kRateRoundTrips = 8;
constexpr double kLeastRateWindow = 0.2;

template <class T>
void keepLeast(std::optional<T>& least, T value)
{
    least = least ? std::min(*least, value) : value;
}

}  // namespace

std::uint32_t BulkWindow::segment() const { return m_segment; }

double BulkWindow::leastWindow() const { return kLeastSegments * static_cast<double>(segment()); }

double BulkWindow::rate() const { return m_rates.empty() ? m_lastRate : m_rates.front().value; }

double BulkWindow::base() const { return m_base.value_or(0); }

double BulkWindow::pathDelay() const
{
    const double rate = this->rate();
    const double base = this->base();
    return rate > 0 ? std::max(base - leastWindow() / rate, base / 2) : base;
}

double BulkWindow::floor() const { return m_floor.empty() ? base() : m_floor.front().value; }

bool BulkWindow::queueNotOurs() const
{
    const double floor = this->floor();
    // A drain's own bytes stand in the queue on a slow line: the least
    // window and the record written into it, at the best rate the file had
    // lately (58 ms a segment at 200 kbit/s), and the peer's delayed
    // acknowledgement of them.
    const double rate = std::max(this->rate(), m_bestRate.empty() ? 0 : m_bestRate.front().value);
    const double least = rate > 0 ? 2 * leastWindow() / rate : 0;
    return m_base && !m_baseRose &&
           base() > floor + std::max({2 * kTargetSeconds, floor / 4, least});
}

double BulkWindow::room() const
{
    const double path = pathDelay();
    const double jitter = std::min(2 * m_deviation, std::max(path, kTargetSeconds));
    const double room = std::max(kTargetSeconds + jitter, path);
    // Another flow's queue, or a path grown longer: the kernel's control
    // competes for the line as it would without the window, while that
    // queue stays within three times what the drain saw.
    return queueNotOurs() ? std::max(room, 3 * base()) : room;
}

double BulkWindow::fullWindow() const
{
    const double rate = this->rate();
    const double burst = kBurstSegments * static_cast<double>(segment());
    if (!m_base) {
        return kMostWindow;
    }
    // The path is known but not yet its rate: no more than a start's
    // worth, which on a slow line is already a fraction of a second.
    if (rate <= 0) {
        return burst;
    }
    const double window = std::clamp(rate * (base() + room()), leastWindow(), kMostWindow);
    // A burst into a line not seen lately keeps enough in flight for the
    // kernel to recover a loss by fast retransmission, behind a queue that
    // came meanwhile, rather than by a time-out.
    return m_burstFrom ? std::max(window, burst) : window;
}

double BulkWindow::drainWindow() const
{
    // Where the base stands well above the floor, or rose without a drain,
    // only the least window tells whether the queue under it is ours.
    const double half = queueNotOurs() ? 0 : rate() * base() / 2;
    return std::clamp(half, leastWindow(), fullWindow());
}

std::uint64_t BulkWindow::largestPiece() const
{
    const double rate = this->rate();
    if (rate <= 0 || !m_base) {
        return static_cast<std::uint64_t>(kMostWindow);
    }
    // A drain's records are small: each one's own time on the line counts
    // in the round trip it measures.
    const double most = draining() ? rate * kTargetSeconds : rate * room() / 2;
    return static_cast<std::uint64_t>(std::min(static_cast<double>(bytes()) / 2, most));
}

std::uint64_t BulkWindow::bytes() const
{
    return static_cast<std::uint64_t>(draining() ? drainWindow() : fullWindow());
}

void BulkWindow::wrote(double now, std::uint64_t written, bool bulk)
{
    if (!m_writes.empty() && written <= m_writes.back().written) {
        return;
    }
    if (bulk) {
        // File data into an empty line after a while without any: the line
        // may have changed meanwhile (another flow's queue came), and what
        // the window knew holds nothing back until this burst's first round
        // trip shows it.
        const bool idle = m_writes.empty() || m_writes.back().written <= m_acked;
        if (idle && (!m_lastBulkAt || now - *m_lastBulkAt > kIdleSeconds)) {
            m_burstFrom = written;
        }
        m_lastBulkAt = now;
    }
    // Our bytes ahead of this write, as far as the last look knew: within
    // the drain's window, the line holds little else of ours, and the
    // write's round trip is the line's.
    const std::uint64_t ahead = written - std::min(written, m_acked);
    const bool drained = draining() && static_cast<double>(ahead) <= drainWindow();
    if (m_writes.size() >= kMostWrites) {
        m_writes.pop_front();
    }
    m_writes.push_back({written, now, drained});
}

void BulkWindow::look(double now, const std::optional<TCPInfo>& info)
{
    if (!info) {
        return;
    }
    if (info->segmentSize > 0) {
        m_segment = info->segmentSize;
    }
    m_smoothed = info->roundTrip;
    m_deviation = info->roundTripDeviation;
    // What the peer acknowledged is taken as acknowledged now: the time of
    // the last acknowledgement the kernel gives (tcpi_last_ack_recv) is
    // counted in its clock's ticks, up to 10 ms apart, and a round trip it
    // made shorter than it was would hold the line below what it needs. The
    // looks come often enough while the window is full that the least of the
    // round trips is the line's within a few milliseconds.
    const double ackedAt = now;
    const std::uint64_t acked = std::max(m_acked, info->bytesAcked);
    measureRoundTrip(now, ackedAt, acked);
    // Some round trips of the path, and at most kRateSeconds: after a fall
    // of the line's rate, the window follows within about that.
    const double rateSpan =
        m_base ? std::clamp(kRateRoundTrips * (base() + room()), kLeastRateWindow, kRateSeconds)
               : kRateSeconds;
    while (!draining() && !m_rates.empty() && m_rates.front().at < now - rateSpan) {
        m_rates.pop_front();
    }
    measureRate(now, ackedAt, acked);
    m_acked = acked;
    considerDrain(now);
}

void BulkWindow::measureRoundTrip(double now, double ackedAt, std::uint64_t acked)
{
    std::optional<Write> newest;
    while (!m_writes.empty() && m_writes.front().written <= acked) {
        newest = m_writes.front();
        m_writes.pop_front();
    }
    // The older writes it acknowledged were acknowledged earlier, by an
    // acknowledgement this look did not see: only the newest is measured.
    if (!newest || ackedAt <= newest->at) {
        return;
    }
    const double trip = ackedAt - newest->at;
    if (m_burstFrom && newest->written > *m_burstFrom) {
        m_burstFrom.reset();
        const double room = this->room();
        if (m_base && !m_baseRose && trip > base() + room + std::max(kTargetSeconds, room / 2)) {
            m_base = trip;
            m_baseRose = true;
            m_verifyAt = now + kDrainEvery;
        }
    }
    keepLeast(m_recentLeast, trip);
    while (!m_floor.empty() && m_floor.front().at < now - kFloorSeconds) {
        m_floor.pop_front();
    }
    while (!m_floor.empty() && m_floor.back().value >= trip) {
        m_floor.pop_back();
    }
    m_floor.push_back({now, trip});
    if (m_drainStartedAt) {
        keepLeast(m_drainLeast, trip);
        if (newest->drained) {
            endDrain(now);
        }
    } else {
        keepLeast(m_base, trip);
    }
}

void BulkWindow::measureRate(double now, double ackedAt, std::uint64_t acked)
{
    if (!m_rateFrom) {
        m_rateFrom.emplace(ackedAt, acked);
        return;
    }
    const auto [from, ackedThen] = *m_rateFrom;
    const double span = ackedAt - from;
    if (acked <= ackedThen || span < std::clamp(m_smoothed, kLeastRateSpan, kMostRateSpan)) {
        return;
    }
    // The lower of two samples in a row: a line's token bucket lets a burst
    // through at the line's full speed now and then, after a pause most of
    // all, and one sample can run far above what the line takes.
    const double taken = static_cast<double>(acked - ackedThen) / span;
    const std::optional<double> before = std::exchange(m_lastSample, taken);
    if (!before) {
        m_rateFrom.emplace(ackedAt, acked);
        return;
    }
    const double sample = std::min(taken, *before);
    // A window that did not hold the writer back says little of the line:
    // its rate only counts where it is the best.
    if (m_heldSinceRate || sample >= rate()) {
        while (!m_rates.empty() && m_rates.back().value <= sample) {
            m_rates.pop_back();
        }
        m_rates.push_back({now, sample});
    }
    m_lastRate = sample;
    while (!m_bestRate.empty() && m_bestRate.front().at < now - kBestRateSeconds) {
        m_bestRate.pop_front();
    }
    while (!m_bestRate.empty() && m_bestRate.back().value <= sample) {
        m_bestRate.pop_back();
    }
    m_bestRate.push_back({now, sample});
    m_rateFrom.emplace(ackedAt, acked);
    m_heldSinceRate = false;
}

void BulkWindow::considerDrain(double now)
{
    if (m_drainStartedAt) {
        if (now - *m_drainStartedAt > std::max(kLeastDrain, kDrainRoundTrips * m_smoothed)) {
            endDrain(now);
        }
        return;
    }
    if (!m_base) {
        return;
    }
    // Every write of the last few round trips took longer than the base and
    // the room together: more than our own bytes ahead can explain.
    // That is a path grown longer, another flow's queue, or a line whose
    // rate fell under our own bytes: the base follows at once, and a drain
    // soon tells whether the queue was ours after all.
    if (now - m_recentFrom >=
        std::clamp(kRiseRoundTrips * m_smoothed, kLeastRiseSpan, kMostRiseSpan)) {
        const double room = this->room();
        // A base that rose is the drain's to check, not raised again on our
        // own bytes queued meanwhile.
        if (!m_baseRose && m_recentLeast &&
            *m_recentLeast > base() + room + std::max(kTargetSeconds, room / 2)) {
            m_base = m_recentLeast;
            m_baseRose = true;
            m_verifyAt = now + kDrainEvery;
        }
        m_recentLeast.reset();
        m_recentFrom = now;
    }
    // Under a queue not ours, a drain costs the file its share for a round
    // trip or more (a loss-based control shrinks a window left unused that
    // long), and only tells whether that queue has gone meanwhile: the
    // longest time between drains.
    const double since = m_drainedAt ? now - *m_drainedAt : kMostDrainEvery;
    const bool due =
        queueNotOurs() ? since >= kMostDrainEvery : m_heldSinceDrain && since >= m_drainEvery;
    // A base taken from a rise is checked soon, whatever the mode.
    const bool verify = m_verifyAt && now >= *m_verifyAt;
    if (due || verify) {
        m_drainStartedAt = now;
        m_drainLeast.reset();
        m_verifyAt.reset();
    }
}

void BulkWindow::endDrain(double now)
{
    // The rates measured before the drain age from its end: what the line
    // took during it was held back on purpose.
    for (Sample& sample : m_rates) {
        sample.at += now - *m_drainStartedAt;
    }
    m_drainStartedAt.reset();
    m_drainedAt = now;
    m_heldSinceDrain = false;
    m_recentLeast.reset();
    m_recentFrom = now;
    if (!m_drainLeast) {
        return;
    }
    // The drain's round trip is the base now, higher or lower than before.
    const bool fell = *m_drainLeast < kBaseHolds * base();
    m_base = m_drainLeast;
    m_baseRose = false;
    if (fell) {
        m_drainEvery = kDrainEvery;
        m_drainedAt = now - kDrainEvery;
    } else {
        m_drainEvery = std::min(2 * m_drainEvery, kMostDrainEvery);
    }
}

bool BulkWindow::admits(std::uint64_t ahead, std::uint64_t piece)
{
    const bool fits = static_cast<double>(ahead + piece) <= static_cast<double>(bytes());
    // A drain holds the writer back below the line's rate on purpose: what
    // the line takes meanwhile says nothing of it.
    if (!fits && !draining()) {
        m_heldSinceRate = true;
        m_heldSinceDrain = true;
    }
    return fits;
}

double BulkWindow::pauseFor(std::uint64_t excess) const
{
    const double rate = this->rate();
    const double pause = rate > 0 ? static_cast<double>(excess) / rate : kMostPause;
    return std::clamp(pause, kLeastPause, kMostPause);
}

}  // namespace kit
