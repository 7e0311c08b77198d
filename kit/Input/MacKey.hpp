#pragma once

#include <cstdint>

namespace kit {

// The Mac virtual key codes that the key mapping names. The application maps
// its physical keys to these codes, so the tables keep one key numbering.
struct MacKey
{
    static constexpr std::uint16_t kIsoSection = 10;
    static constexpr std::uint16_t kTab = 48;
    static constexpr std::uint16_t kSpace = 49;
    static constexpr std::uint16_t kGrave = 50;
    static constexpr std::uint16_t kRightCommand = 54;
    static constexpr std::uint16_t kCommand = 55;
    static constexpr std::uint16_t kShift = 56;
    static constexpr std::uint16_t kCapsLock = 57;
    static constexpr std::uint16_t kOption = 58;
    static constexpr std::uint16_t kControl = 59;
    static constexpr std::uint16_t kRightShift = 60;
    static constexpr std::uint16_t kRightOption = 61;
    static constexpr std::uint16_t kRightControl = 62;
    static constexpr std::uint16_t kFunction = 63;
};

}  // namespace kit
