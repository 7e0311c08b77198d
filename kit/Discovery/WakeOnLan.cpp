#include "kit/Discovery/WakeOnLan.hpp"

#include "kit/Net/HardwareAddress.hpp"

namespace kit {

std::optional<std::string> WakeOnLan::normalize(std::string_view text)
{
    return HardwareAddress::normalize(text);
}

}  // namespace kit
