/*
 * Produces the names under which this computer and its user are known. generate strips the hyphens
 * from a random UUID and lowers its letters. computerName prefers PRETTY_HOSTNAME from a
 * machine-info file, read line by line and unquoted shell-style, then the network host name, then
 * "localhost". userName tries the account's entry, then $USER, then the effective user number in
 * decimal.
 */
#include "kit/Store/DeviceId.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "kit/Store/RandomUuid.hpp"
#include "kit/Util/Decimal.hpp"
#include "kit/Util/UserAccount.hpp"

namespace kit {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The shell-style value of an assignment: quotes removed, backslash escapes
// resolved (inside single quotes nothing is escaped).
std::string unquote(const std::string& value)
{
    std::string out;
    // Holds the open quote character, or 0 outside quotes; an unclosed quote simply runs to the
    // end of the value.
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                out.push_back(c);
            }
        } else if (c == '\\' && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                out.push_back(c);
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string networkHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer leaves its last zero untouched, so the name stays
    // terminated even when it is cut short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return trim(name);
}

}  // namespace

std::string DeviceId::generate()
{
    std::string id;
    id.reserve(32);
    for (char c : randomUuidText()) {
        if (c == '-') {
            continue;
        }
        // Letters are lowered so that ids compare as plain text: "1A2B-..." becomes "1a2b...".
        id.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return id;
}

std::string DeviceId::prettyHostName(const std::string& machineInfoText)
{
    std::istringstream lines(machineInfoText);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        const std::string assignment = trim(line);
        static constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
        // The key must open the trimmed line exactly; "PRETTY_HOSTNAME = x", with a space before
        // "=", does not match.
        if (assignment.compare(0, kKey.size(), kKey) == 0) {
            // As with shell assignments, the last one counts.
            found = trim(unquote(assignment.substr(kKey.size())));
        }
    }
    return found;
}

std::string DeviceId::computerName(const std::filesystem::path& machineInfo)
{
    std::ifstream file(machineInfo);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        std::string pretty = prettyHostName(text.str());
        // An empty or missing pretty name falls through to the network host name.
        if (!pretty.empty()) {
            return pretty;
        }
    }
    std::string host = networkHostName();
    return host.empty() ? "localhost" : host;
}

std::string DeviceId::computerName() { return computerName("/etc/machine-info"); }

std::string DeviceId::userName()
{
    if (auto name = UserAccount::name()) {
        return *name;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program never changes its environment.
    if (const char* user = std::getenv("USER"); user != nullptr && *user != 0) {
        return user;
    }
    // Last resort: the effective user's number as text.
    return decimalText(geteuid());
}

}  // namespace kit
