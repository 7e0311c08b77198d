#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

// Wake-on-LAN: waking a computer remembered by its hardware address.
class WakeOnLan
{
public:
    WakeOnLan() = delete;

    // The normal form of a hardware address text (HardwareAddress::normalize).
    static std::optional<std::string> normalize(std::string_view text);
};

}  // namespace kit
