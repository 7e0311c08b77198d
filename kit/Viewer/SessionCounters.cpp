/*
 * Thread-safe figures behind one mutex: writers add bytes and frames or set the round trip, and
 * take() reads and resets the per-tick counts together, so no addition falls between.
 */
#include "kit/Viewer/SessionCounters.hpp"

namespace kit {

void SessionCounters::addBytes(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_figures.bytes += bytes;
}

void SessionCounters::addFrame()
{
    std::lock_guard lock(m_mutex);
    ++m_figures.frames;
}

void SessionCounters::setRtt(double milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_figures.rtt = milliseconds;
}

SessionCounters::Snapshot SessionCounters::take()
{
    std::lock_guard lock(m_mutex);
    const Snapshot figures = m_figures;
    m_figures.bytes = 0;
    m_figures.frames = 0;
    return figures;
}

}  // namespace kit
