#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

// Wake-on-LAN: the hardware addresses that a magic packet can wake.
class WakeOnLan
{
public:
    // The hardware address in `text` in its normal form: six lower-case
    // two-digit hexadecimal groups joined by ":" (17 characters). Accepts
    // exactly 17 bytes of six hexadecimal pairs (either case) with ":" or "-"
    // between neighbours. Gives nothing for an address no magic packet can
    // reach: a group address (lowest bit of the first byte set), the broadcast
    // address, or one whose last five bytes are all zero.
    static std::optional<std::string> normalize(std::string_view text);
};

}  // namespace kit
