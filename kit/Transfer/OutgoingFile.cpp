/*
 * Keeps the peer's first cancellation reason for an offered file under a mutex; later reasons are
 * dropped.
 */
#include "kit/Transfer/OutgoingFile.hpp"

#include <utility>

namespace kit {

void OutgoingFile::noteWhy(std::string reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_why) {
        m_why = std::move(reason);
    }
}

std::optional<std::string> OutgoingFile::why() const
{
    std::lock_guard lock(m_mutex);
    return m_why;
}

}  // namespace kit
