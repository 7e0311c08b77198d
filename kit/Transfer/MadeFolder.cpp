#include "kit/Transfer/MadeFolder.hpp"

#include <sys/stat.h>

namespace kit {

bool MadeFolder::isRemovable() const
{
    if (!path.starts_with(root)) {
        return false;
    }
    std::string current = path;
    while (true) {
        if (root.size() >= current.size()) {
            return false;
        }
        struct stat info = {};
        // lstat: a folder the user replaced by a link to elsewhere is not
        // ours to remove, nor is anything reached through it.
        if (lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return false;
        }
        const auto slash = current.find_last_of('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string parent = current.substr(0, slash + 1);
        if (parent == root) {
            return true;
        }
        current = parent.substr(0, parent.size() - 1);
        if (!current.starts_with(root)) {
            return false;
        }
    }
}

std::size_t MadeFolder::depth() const
{
    std::size_t count = 0;
    bool inComponent = false;
    for (const char c : path) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

}  // namespace kit
