/*
 * Counts requests sent but not yet met by a batch. The first file of a new batch claims one, files
 * of the current batch pass freely, and files of the last ended batch are refused.
 */
#include "kit/Transfer/FileRequestWindow.hpp"

#include <algorithm>

namespace kit {

void FileRequestWindow::open()
{
    std::lock_guard lock(m_mutex);
    ++m_unanswered;
}

void FileRequestWindow::refused()
{
    std::lock_guard lock(m_mutex);
    // Clamped at zero, so a refusal with no open request leaves the count at 0.
    m_unanswered = std::max(m_unanswered - 1, 0);
}

void FileRequestWindow::batchEnded()
{
    std::lock_guard lock(m_mutex);
    if (m_batch) {
        m_ended = m_batch;
    }
    m_batch.reset();
}

std::optional<std::string> FileRequestWindow::refusal(std::uint32_t batch)
{
    std::lock_guard lock(m_mutex);
    if (m_batch == batch) {
        return std::nullopt;
    }
    if (m_ended == batch) {
        return kNoMore;
    }
    if (m_unanswered < 1) {
        return kNotAsked;
    }
    m_batch = batch;
    --m_unanswered;
    return std::nullopt;
}

int FileRequestWindow::unanswered() const
{
    std::lock_guard lock(m_mutex);
    return m_unanswered;
}

}  // namespace kit
