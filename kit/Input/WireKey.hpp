#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kit/Messages/Key.hpp"

namespace kit {

// A key as the remote computer knows it: a Windows virtual-key code, a PC/AT
// set-1 scan code without its E0 prefix, and whether it carries that prefix.
struct WireKey
{
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    bool extended = false;

    // The Key record of this key's key-down (`up` false) or key-up.
    constexpr Key message(bool up) const
    {
        return Key{.vk = vk, .scan = scan, .up = up, .extended = extended};
    }

    bool operator==(const WireKey&) const = default;
};

}  // namespace kit

template <>
struct std::hash<kit::WireKey>
{
    std::size_t operator()(const kit::WireKey& key) const noexcept
    {
        return (std::size_t{key.vk} << 17) | (std::size_t{key.scan} << 1) |
               (key.extended ? 1u : 0u);
    }
};
