#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kit {

// A folder that receiving created inside the receive folder, remembered so
// that a failed or closed batch can remove it again while it is empty.
struct MadeFolder
{
    // The folder's path as it was when created.
    std::string path;
    // The receive folder's path followed by "/".
    std::string root;

    // Whether the folder may be removed: it and every folder between it and
    // the root must still be real directories (not symbolic links) inside
    // the root.
    bool isRemovable() const;
    // Removes the folder when it is empty, reaching it from the root without
    // following links. Errors are ignored.
    void removeIfEmpty() const;
    // The number of non-empty components of `path`, for removing the deepest
    // first.
    std::size_t depth() const;

    bool operator==(const MadeFolder&) const = default;
};

struct MadeFolderHash
{
    std::size_t operator()(const MadeFolder& folder) const
    {
        const std::size_t a = std::hash<std::string>{}(folder.path);
        const std::size_t b = std::hash<std::string>{}(folder.root);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

}  // namespace kit
