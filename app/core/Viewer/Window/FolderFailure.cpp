#include "app/core/Viewer/Window/FolderFailure.hpp"

namespace app {

FolderFailure FolderFailure::about(const std::filesystem::path& folder)
{
    return FolderFailure{
        "The folder could not be opened",
        "No file manager opened " + folder.string() +
            "\nOpen it yourself in a file manager, or install one that the desktop uses for "
            "folders."};
}

}  // namespace app
