#pragma once

#include <filesystem>
#include <string>

namespace app {

// What a viewer window says when a folder it was asked to show (the Files
// menu's "Open Downloads folder", a transfer line's link) did not open: the
// folder is not there, or the desktop's opener failed or had no program for
// folders. Either way the person is told where the folder is. The folder's
// name may come from the peer; the widgets show both texts as plain text.
// Main thread only.
struct FolderFailure
{
    std::string title;
    std::string detail;

    // Nothing is at `folder`, or something that is not a folder.
    static FolderFailure missing(const std::filesystem::path& folder);
    // The desktop did not open `folder`.
    static FolderFailure about(const std::filesystem::path& folder);
};

}  // namespace app
