#pragma once

#include <cstdint>
#include <mutex>

namespace kit {

// The figures of one remote session that the receive loop writes and the
// once-a-second ticker reads: payload bytes received and frames shown since
// the last tick, and the last round trip. Safe from any thread; every access
// takes the one lock, held only for a few additions.
class SessionCounters
{
public:
    struct Snapshot
    {
        std::int64_t bytes = 0;
        std::int64_t frames = 0;
        // Milliseconds; negative while unknown.
        double rtt = -1;
        bool operator==(const Snapshot&) const = default;
    };

    void addBytes(std::int64_t bytes);
    void addFrame();
    void setRtt(double milliseconds);

    // Reads the figures and sets bytes and frames back to 0; the round trip
    // stays until the next Pong.
    Snapshot take();

private:
    std::mutex m_mutex;
    Snapshot m_figures;  // Guarded by m_mutex.
};

}  // namespace kit
