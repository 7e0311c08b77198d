#pragma once

#include <utility>

#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// The two AES-256 keys of one connection, derived from the ECDH secret and
// bound to the exchange by the transcript. "Client" is the viewer: it seals
// with clientToHost and opens with hostToClient; the host does the opposite.
// Immutable after creation; safe to pass between threads.
struct SessionKeys
{
    // HKDF-SHA256 (salt = transcript, info = info(), 64 bytes): the first 32
    // bytes become clientToHost, the last 32 hostToClient.
    SessionKeys(ByteView sharedSecret, ByteView transcript);

    // The 20 bytes of the HKDF info label.
    static ByteView info();

    // SHA-256 over the Challenge payload followed by the Hello payload, each
    // exactly as carried in its record (no header, nothing between them).
    static Bytes transcript(ByteView challengePayload, ByteView helloPayload);

    SymmetricKey clientToHost;
    SymmetricKey hostToClient;

private:
    explicit SessionKeys(const std::pair<SymmetricKey, SymmetricKey>& keys);
};

}  // namespace kit
