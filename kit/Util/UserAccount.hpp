#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// The account the program runs as, and where its files go by the freedesktop
// rules: read from the environment (which the program never changes once it
// runs) and from the account database. Only absolute paths count; a relative
// $HOME or $XDG_CONFIG_HOME is ignored as the rules ask. Safe from any thread.
class UserAccount
{
public:
    UserAccount() = delete;

    // The account's name in the account database, or nothing.
    static std::optional<std::string> name();
    // $HOME when it is absolute, else the account's home folder when that
    // is; nothing when neither is.
    static std::optional<std::filesystem::path> home();
    // $XDG_CONFIG_HOME when it is absolute, else home()/.config; nothing
    // without either.
    static std::optional<std::filesystem::path> configFolder();
};

}  // namespace kit
