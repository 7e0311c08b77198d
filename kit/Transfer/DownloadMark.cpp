#include "kit/Transfer/DownloadMark.hpp"

#include <sys/xattr.h>

#include <cstring>

namespace kit {

void markDownloaded(int fd)
{
    static constexpr char kAttribute[] = "user.xdg.publisher";
    static constexpr char kPublisher[] = "Tollivane";
    // Refused by file systems without user attributes; the file is no less
    // received for it.
    ::fsetxattr(fd, kAttribute, kPublisher, std::strlen(kPublisher), 0);
}

}  // namespace kit
