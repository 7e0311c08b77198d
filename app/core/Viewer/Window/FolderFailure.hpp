#pragma once

#include <filesystem>
#include <string>

namespace app {

// What a viewer window says when the desktop would not open a folder (the
// Files menu's "Open Downloads folder", a transfer line's link): nothing
// answered for folders, so the person is told where the folder is and
// opens it another way. The folder's name may come from the peer; the
// widgets show both texts as plain text. Main thread only.
struct FolderFailure
{
    std::string title;
    std::string detail;

    static FolderFailure about(const std::filesystem::path& folder);
};

}  // namespace app
