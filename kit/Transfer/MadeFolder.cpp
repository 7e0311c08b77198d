/*
 * Decides whether a folder made while receiving may still be removed, and removes it when empty.
 * isRemovable checks by path with lstat that each folder from the made one up to the root is a
 * real directory. removeIfEmpty then walks down from the root one component at a time through
 * FolderDescriptor, so a link put in its place later is not followed. depth counts components so
 * that callers can remove the deepest first.
 */
#include "kit/Transfer/MadeFolder.hpp"

#include <sys/stat.h>

#include <vector>

#include "kit/Transfer/FolderDescriptor.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

bool MadeFolder::isRemovable() const
{
    if (!path.starts_with(root)) {
        return false;
    }
    std::string current = path;
    // Climbs one component per pass and answers true only when the parent is exactly root: path
    // "/r/a/b" with root "/r/" checks "/r/a/b", then "/r/a", whose parent "/r/" matches.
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

void MadeFolder::removeIfEmpty() const
{
    if (!path.starts_with(root)) {
        return;
    }
    std::vector<std::string> names;
    std::size_t start = root.size();
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (names.empty()) {
        return;
    }
    try {
        FolderDescriptor folder = FolderDescriptor::open(root);
        // Opens each component but the last as a folder inside the previous one, then removes the
        // last from its parent: "a/b/c" opens a, then b, and removes c only if it is empty.
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            auto inner = folder.folder(names[i]);
            if (!inner) {
                return;
            }
            folder = std::move(*inner);
        }
        folder.removeEmptyFolder(names.back());
    } catch (const TollivaneError&) {
        // A folder on the way is gone or no longer a real folder.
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
