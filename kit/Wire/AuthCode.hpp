#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// The result code of a sign-in, carried by AuthResult and by
// TollivaneError::refused.
enum class AuthCode : std::uint8_t
{
    ok = 0,
    denied = 1,
    wrongPassword = 2,
    passwordRequired = 3,
    disabled = 4,
    incompatible = 5,
    busy = 6,
};

constexpr std::optional<AuthCode> authCodeFromCode(std::uint8_t code)
{
    if (code <= 6) {
        return static_cast<AuthCode>(code);
    }
    return std::nullopt;
}

constexpr std::uint8_t codeOf(AuthCode code) { return static_cast<std::uint8_t>(code); }

}  // namespace kit
