#include "kit/Link/BulkWindow.hpp"

#include <algorithm>

namespace kit {

std::uint32_t BulkWindow::segment() const
{
    return m_last && m_last->segmentSize > 0 ? m_last->segmentSize : kDefaultSegment;
}

void BulkWindow::look(double now, const std::optional<TCPInfo>& info, std::uint64_t written)
{
    if (!info) {
        return;
    }
    const std::uint64_t acked = m_ackedThen ? info->bytes - std::min(info->bytes, *m_ackedThen) : 0;
    const bool lost = m_ackedThen && info->retransmitted > m_retransmittedThen;
    m_ackedThen = info->bytes;
    m_retransmittedThen = info->retransmitted;
    m_last = info;
    const std::uint64_t ahead = written - std::min(written, info->bytes);
    const bool used = m_heldBack || static_cast<double>(ahead) >= windowBytes() / 2;
    m_heldBack = false;
    // The line with its queues empty: the least round trip the kernel saw.
    const double baseTrip = info->leastRoundTrip > 0 && info->roundTrip > 0
                                ? std::min(info->leastRoundTrip, info->roundTrip)
                                : std::max(info->leastRoundTrip, info->roundTrip);

    if (lost && (!m_halvedAt || now - *m_halvedAt >= info->roundTrip)) {
        // The queue overflowed: it is shorter than the target, or something
        // else fills it.
        m_window = windowBytes() / 2;
        m_halvedAt = now;
    } else if (acked > 0 && info->roundTrip > 0) {
        const double queued = info->roundTrip - baseTrip;
        const double off = std::max((kTargetSeconds - queued) / kTargetSeconds, -kMostShrink);
        // A window the writer did not fill says nothing of the line: it
        // grows only while it holds the writer back.
        if (off < 0 || used) {
            m_window += kGain * off * static_cast<double>(acked);
        }
    }

    // The best rate of the last kRateSeconds, and always the latest.
    while (!m_rates.empty() && m_rates.front().first < now - kRateSeconds) {
        m_rates.pop_front();
    }
    if (info->deliveryRate > 0) {
        while (!m_rates.empty() && m_rates.back().second <= info->deliveryRate) {
            m_rates.pop_back();
        }
        m_rates.emplace_back(now, info->deliveryRate);
    }
    const double least = kLeastSegments * static_cast<double>(segment());
    m_rateCap = m_rates.empty() ? kMostWindow
                                : m_rates.front().second * (2 * baseTrip + kTargetSeconds) + least;
    // Not far past the cap either, so a rate that jumps (a token bucket's
    // burst) does not find a window grown large meanwhile.
    m_window = std::clamp(m_window, least, std::min(kMostWindow, 2 * m_rateCap));
}

double BulkWindow::windowBytes() const { return std::min(m_window, m_rateCap); }

std::uint64_t BulkWindow::bytes() const { return static_cast<std::uint64_t>(windowBytes()); }

bool BulkWindow::admits(std::uint64_t ahead, std::uint64_t piece)
{
    const bool fits = static_cast<double>(ahead + piece) <= windowBytes();
    m_heldBack = m_heldBack || !fits;
    return fits;
}

double BulkWindow::pauseFor(std::uint64_t excess) const
{
    double pause = kMostPause;
    if (m_last && m_last->deliveryRate > 0) {
        pause = static_cast<double>(excess) / m_last->deliveryRate;
    }
    // Never past half a round trip: what the peer acknowledges meanwhile
    // may make room sooner than the rate says.
    if (m_last && m_last->roundTrip > 0) {
        pause = std::min(pause, m_last->roundTrip / 2);
    }
    return std::clamp(pause, kLeastPause, kMostPause);
}

}  // namespace kit
