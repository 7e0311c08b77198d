#include "kit/Transfer/Incoming.hpp"

#include <unistd.h>

#include <utility>

#include "kit/Transfer/FileTransfer.hpp"

namespace kit {

Incoming::Incoming(std::uint32_t id_, std::uint32_t batch_, std::int64_t size_, int index_,
                   int count_, std::filesystem::path final_, int fd, Sync sync_)
    : id(id_),
      batch(batch_),
      size(size_),
      index(index_),
      count(count_ < 1 ? 1 : count_),
      name(final_.filename().string()),
      final(std::move(final_)),
      temp(final.string() + kPartSuffix),
      sync(std::move(sync_)),
      m_fd(fd)
{}

void Incoming::discard()
{
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        if (m_discarded) {
            return;
        }
        m_discarded = true;
        fd = std::exchange(m_fd, -1);
        if (m_flushing) {
            // The flush holds the descriptor; it removes the part file when
            // it ends, and quitting waits for that.
            FileTransfer::discards().enter();
            return;
        }
    }
    ::unlink(temp.c_str());
    if (fd >= 0) {
        FileTransfer::closeLater(fd);
    }
}

std::int64_t Incoming::written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

bool Incoming::isDiscarded() const
{
    std::lock_guard lock(m_mutex);
    return m_discarded;
}

}  // namespace kit
