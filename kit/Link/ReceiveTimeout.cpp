#include "kit/Link/ReceiveTimeout.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "kit/Net/AwaitSocket.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

void ReceiveTimeout::set(double seconds)
{
    m_seconds.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0, std::memory_order_relaxed);
}

void ReceiveTimeout::answerAsking(std::size_t size)
{
    // Only the writing thread writes: the count plus the message's size is
    // where it will end.
    const std::uint64_t end = m_socket.written() + size;
    std::lock_guard lock(m_mutex);
    m_silence.answerAsked(end);
}

std::size_t ReceiveTimeout::receiveSome(std::span<std::uint8_t> first,
                                        std::span<std::uint8_t> second)
{
    // What has arrived is taken at once; the silence counts only once the
    // read has to wait.
    if (const auto n = m_socket.receiveSomeBefore(first, second, 0)) {
        return *n;
    }
    // Whether the silence is counted in this wait: from its start, or from
    // the first look after a time-out was set during it.
    bool counted = m_seconds.load(std::memory_order_relaxed) > 0;
    {
        const std::optional<TCPInfo> taken = counted ? m_socket.info() : std::nullopt;
        std::lock_guard lock(m_mutex);
        m_silence.readBegan(socketSeconds(), taken);
    }
    for (;;) {
        const double timeout = m_seconds.load(std::memory_order_relaxed);
        double wake = std::numeric_limits<double>::infinity();
        if (timeout > 0) {
            const std::optional<TCPInfo> taken = m_socket.info();
            const double now = socketSeconds();
            std::lock_guard lock(m_mutex);
            if (!counted) {
                m_silence.readBegan(now, taken);
                counted = true;
            }
            m_silence.looked(now, taken);
            if (now >= m_silence.expiresAt(timeout)) {
                throw TollivaneError::timeout();
            }
            wake = m_silence.nextLook(timeout, now);
        }
        if (const auto n = m_socket.receiveSomeBefore(first, second, wake)) {
            return *n;
        }
    }
}

}  // namespace kit
