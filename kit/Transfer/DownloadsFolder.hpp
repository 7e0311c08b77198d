#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// Where received files go by default: the user's Downloads folder, as the
// XDG user-dirs file names it.

// The XDG "DOWNLOAD" user directory of $XDG_CONFIG_HOME/user-dirs.dirs
// (default ~/.config), else ~/Downloads. Reads the file each time; blocking.
std::filesystem::path downloadsFolder();

// The Downloads entry of a user-dirs.dirs text, with $HOME expanded to
// `home`; nothing when it is absent or not an absolute path. The last valid
// entry holds.
std::optional<std::filesystem::path> parseUserDirs(const std::string& text,
                                                   const std::filesystem::path& home);

}  // namespace kit
