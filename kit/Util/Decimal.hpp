#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace kit {

// An integer in plain decimal digits. Texts shown to the user are written
// this way rather than through the C locale, which the application may set to
// one that groups digits.
template <std::integral T>
std::string decimalText(T value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace kit
