#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "kit/Transfer/Answer.hpp"

namespace kit {

// One file offered to the peer: whether the peer accepted it, and whether it
// confirmed the file completely written. Shared by the transfer's message
// handling (which sets the answers) and the sending side (which waits).
class OutgoingFile
{
public:
    Answer& accepted() { return m_accepted; }
    Answer& finished() { return m_finished; }

    // Keeps the reason of the peer's cancellation; the first one stays.
    void noteWhy(std::string reason);
    std::optional<std::string> why() const;

private:
    Answer m_accepted;
    Answer m_finished;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_why;  // Guarded by m_mutex.
};

}  // namespace kit
