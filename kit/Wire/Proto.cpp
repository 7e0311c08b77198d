/*
 * Reads port numbers from environment variables with strict decimal parsing, falling back to the
 * built-in ports, and checks the form of device identifiers.
 */
#include "kit/Wire/Proto.hpp"

#include <cstdlib>

namespace kit::proto {

std::optional<std::uint16_t> port(const char* name)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program never changes its environment.
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string_view text(value);
    bool negative = false;
    // A sign is accepted only so it can be judged: "+80" gives 80, "-80" gives nothing.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so n stays at most 655359 and cannot overflow.
        if (n > 65535) {
            return std::nullopt;
        }
    }
    // Port 0, as in "0" or "+0", is refused.
    if (negative || n < 1) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(n);
}

std::uint16_t discoveryPort() { return port("TOLLIVANE_DISCOVERY_PORT").value_or(kUdpPort); }

std::uint16_t listenPort() { return port("TOLLIVANE_PORT").value_or(kTcpPort); }

bool isValidDeviceId(std::string_view id)
{
    // Any other length fails before the characters are looked at.
    if (id.size() != 32) {
        return false;
    }
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

}  // namespace kit::proto
