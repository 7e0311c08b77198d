/*
 * Fills 16 bytes from getrandom, sets the version 4 and variant bits, and prints the bytes as
 * upper-case hex in the usual five groups.
 */
#include "kit/Store/RandomUuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

std::string randomUuidText()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked for, so the loop asks again for the rest; an
        // EINTR interruption simply retries.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TollivaneError::io("getrandom", errno);
        }
        filled += static_cast<std::size_t>(n);
    }
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10; for example
    // 0xC3 becomes 0x43 and 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);

    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace kit
