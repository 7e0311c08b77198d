#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kit {

// The viewer's record of the files it asked the host for: each request sent
// admits one incoming batch, and a batch that ended admits no more files.
// Shared (one per session) between the main thread, which counts requests,
// and the receive thread, which asks refusal() for every incoming file. Safe
// from any thread.
class FileRequestWindow
{
public:
    static constexpr const char* kNotAsked = "This viewer did not ask for files.";
    static constexpr const char* kNoMore = "This viewer did not ask for more files.";

    // A request is about to be sent.
    void open();
    // The host answered a request with "no files will come".
    void refused();
    // The batch being accepted has ended (received, or failed on this side).
    void batchEnded();
    // Nothing when a file of `batch` may come in, else the text to refuse it
    // with. The first file of a new batch uses up one request.
    std::optional<std::string> refusal(std::uint32_t batch);

    int unanswered() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::uint32_t> m_batch;  // Guarded by m_mutex.
    std::optional<std::uint32_t> m_ended;  // Guarded by m_mutex.
    int m_unanswered = 0;                  // Guarded by m_mutex.
};

}  // namespace kit
