/*
 * Builds the two texts a viewer window shows when a folder did not open. Both use one title, and
 * each detail names the folder.
 */
#include "app/core/Viewer/Window/FolderFailure.hpp"

namespace app {

namespace {

// Shared by both failures, so only the detail tells them apart.
constexpr const char* kTitle = "The folder could not be opened";

}  // namespace

FolderFailure FolderFailure::missing(const std::filesystem::path& folder)
{
    return FolderFailure{kTitle, "There is no folder at " + folder.string() +
                                     "\nIt is made when files or pictures are saved there."};
}

FolderFailure FolderFailure::about(const std::filesystem::path& folder)
{
    return FolderFailure{
        kTitle, "No file manager opened " + folder.string() +
                    "\nOpen it yourself in a file manager, or install one that the desktop uses "
                    "for folders."};
}

}  // namespace app
