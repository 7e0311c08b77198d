#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// The password key and the proof of knowing a key (a password key or a trust
// token) over one sign-in's transcript, without sending the key.
struct AuthProof
{
    static constexpr std::uint32_t kIterations = 120000;
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kProofSize = 32;

    AuthProof() = delete;

    // PBKDF2-HMAC-SHA256 of the UTF-8 bytes of `password` (as given, not
    // normalised) with `salt`, kIterations rounds, 32 bytes. Costly: callers
    // derive only when a password is set or typed, never per sign-in, and
    // never from an empty password (which means "no password").
    static Bytes passwordKey(std::string_view password, ByteView salt);

    // HMAC-SHA256 keyed with `key` over the transcript followed directly by
    // the UTF-8 bytes of `clientId`.
    static Bytes proof(ByteView key, ByteView transcript, std::string_view clientId);

    // False for an absent key or a proof that is not 32 bytes; otherwise
    // compares all 32 bytes without an early exit. Never throws.
    static bool verify(std::optional<ByteView> key, ByteView transcript, std::string_view clientId,
                       ByteView proofBytes) noexcept;
};

}  // namespace kit
