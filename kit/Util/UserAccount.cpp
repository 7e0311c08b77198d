/*
 * Looks up the running account and its folders. accountEntry() reads the effective user's entry
 * from the account database and grows its buffer as needed. absoluteVariable() accepts an
 * environment variable only when it holds an absolute path. configFolder() falls back to home(),
 * which falls back to the account entry.
 */
#include "kit/Util/UserAccount.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kit {
namespace {

struct Entry
{
    std::string name;
    std::string home;
};

std::optional<Entry> accountEntry()
{
    // sysconf may answer -1 (no limit known), in which case 16384 bytes are tried.
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (int tries = 0; tries < 4; ++tries) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small: it grows fourfold (16384 to 65536 and so on), and
        // after four attempts the lookup gives up.
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // A null `found` with no error means the account has no entry.
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        return Entry{found->pw_name != nullptr ? found->pw_name : "",
                     found->pw_dir != nullptr ? found->pw_dir : ""};
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program never changes its environment.
    const char* value = std::getenv(name);
    // An unset variable, an empty one and a relative path are all ignored.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::string> UserAccount::name()
{
    const std::optional<Entry> entry = accountEntry();
    if (!entry || entry->name.empty()) {
        return std::nullopt;
    }
    return entry->name;
}

std::optional<std::filesystem::path> UserAccount::home()
{
    if (auto home = absoluteVariable("HOME")) {
        return home;
    }
    const std::optional<Entry> entry = accountEntry();
    if (!entry || !entry->home.starts_with('/')) {
        return std::nullopt;
    }
    return std::filesystem::path(entry->home);
}

std::optional<std::filesystem::path> UserAccount::configFolder()
{
    if (auto config = absoluteVariable("XDG_CONFIG_HOME")) {
        return config;
    }
    if (auto home = UserAccount::home()) {
        // HOME=/home/ann gives /home/ann/.config.
        return *home / ".config";
    }
    return std::nullopt;
}

}  // namespace kit
