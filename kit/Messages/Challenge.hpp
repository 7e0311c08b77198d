#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The host's opening message of a sign-in, sent in the clear and signed with
// the host's identity key. Everything before `signature` is the signed part.
// Decoding throws TollivaneError::protocolViolation ("truncated message",
// "field too large").
struct Challenge
{
    static constexpr MessageType kType = MessageType::challenge;
    static constexpr std::size_t kNonceSize = 16;
    static constexpr std::size_t kSaltSize = 16;
    static constexpr std::size_t kMaxPublicKeySize = 512;
    static constexpr std::size_t kMaxSignatureSize = 256;

    // The challenge and how many bytes of the payload, from where the reader
    // started, the signature covers.
    struct Parsed;

    std::uint16_t version = proto::kVersion;
    std::string hostId;
    std::string hostName;
    // Fixed-size, so a challenge can never be written with a nonce or salt of
    // another length (they travel without a length).
    std::array<std::uint8_t, kNonceSize> nonce{};
    std::uint8_t flags = 0;
    // Zero bytes when the host has no password.
    std::array<std::uint8_t, kSaltSize> salt{};
    Bytes ephemeralPublicKey;
    Bytes identityPublicKey;
    Bytes signature;

    void encode(WireWriter& writer) const;
    static Challenge decode(WireReader& reader);
    static Parsed parse(WireReader& reader);

    // The bytes the host signs: every field before `signature`.
    Bytes signedBytes() const;

    bool operator==(const Challenge&) const = default;

private:
    void encodeUnsigned(WireWriter& writer) const;
};

struct Challenge::Parsed
{
    Challenge challenge;
    std::size_t signedLength = 0;
};

}  // namespace kit
