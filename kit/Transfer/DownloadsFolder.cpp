/*
 * Finds the default folder for received files. downloadsFolder reads at most 64 KiB of
 * user-dirs.dirs from the config folder and hands the text to parseUserDirs. That function scans
 * it line by line for XDG_DOWNLOAD_DIR and keeps the last usable quoted value. Values starting
 * with $HOME are joined to the home folder, absolute values are kept as they are, and the result
 * is lexically normalised. If the file is missing or gives nothing, Downloads under home is used.
 */
#include "kit/Transfer/DownloadsFolder.hpp"

#include <fstream>
#include <string_view>

#include "kit/Util/UserAccount.hpp"

namespace kit {
namespace {

// With no known home, "/" is used, so the default becomes /Downloads.
std::filesystem::path homeFolder() { return UserAccount::home().value_or("/"); }

}  // namespace

std::optional<std::filesystem::path> parseUserDirs(const std::string& text,
                                                   const std::filesystem::path& home)
{
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
    std::optional<std::filesystem::path> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;

        auto skipBlanks = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
        };
        skipBlanks();
        if (!line.starts_with(kKey)) {
            continue;
        }
        line.remove_prefix(kKey.size());
        skipBlanks();
        if (!line.starts_with('=')) {
            continue;
        }
        line.remove_prefix(1);
        skipBlanks();
        if (!line.starts_with('"')) {
            continue;
        }
        line.remove_prefix(1);
        std::string value;
        bool closed = false;
        // A backslash takes the next character literally, so \" does not close the value. A lone
        // backslash at the line's end is kept as is.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) {
            continue;
        }
        constexpr std::string_view kHome = "$HOME";
        if (value.starts_with(kHome)) {
            const std::string rest = value.substr(kHome.size());
            // Example: with home /home/u, "$HOME/Downloads" gives /home/u/Downloads, and "$HOME"
            // alone gives /home/u.
            if (!rest.empty() && rest.front() != '/') {
                continue;  // "$HOMEx" names no folder
            }
            result = (home.string() + rest);
        } else if (value.starts_with('/')) {
            result = value;
        }
        // Anything else is not a path this file may give; the entry is
        // passed over and a later valid one, or the default, holds.
    }
    // Normalising once at the end turns, for example, "/a/./b/../c" into "/a/c".
    if (result) {
        result = result->lexically_normal();
    }
    return result;
}

std::filesystem::path downloadsFolder()
{
    const std::filesystem::path home = homeFolder();
    const std::filesystem::path config = UserAccount::configFolder().value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    if (file) {
        // The file is a few lines; a huge one is not what it claims to be.
        constexpr std::size_t kMaxSize = std::size_t{64} * 1024;
        std::string text(kMaxSize, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // gcount is the number of bytes actually read, so a longer file is cut at 64 KiB and only
        // that prefix is parsed.
        text.resize(static_cast<std::size_t>(file.gcount()));
        if (auto folder = parseUserDirs(text, home)) {
            return *folder;
        }
    }
    return home / "Downloads";
}

}  // namespace kit
