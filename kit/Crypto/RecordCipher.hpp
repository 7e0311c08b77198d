#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/Crypto/OpenSsl.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// Seals or opens the records of one direction of one connection with
// AES-256-GCM under that direction's key. The nonce of record c is four zero
// bytes and c as a 64-bit little-endian number; it is never sent, both ends
// count it, so a dropped, repeated or reordered record fails to open. The five
// header bytes are authenticated as additional data.
//
// A cipher keeps one OpenSSL context, keyed when it is first used; each record
// then only sets its nonce. It is move-only: a copy would seal with nonces already used. It has no
// lock: the writer thread owns the sending cipher, the reader thread the
// receiving one.
class RecordCipher
{
public:
    static constexpr std::size_t kTagSize = 16;
    static constexpr std::size_t kNonceSize = 12;
    using Nonce = std::array<std::uint8_t, kNonceSize>;

    explicit RecordCipher(const SymmetricKey& key);
    RecordCipher(RecordCipher&&) noexcept = default;
    RecordCipher& operator=(RecordCipher&&) noexcept = default;
    ~RecordCipher() = default;

    // Records sealed or opened successfully so far.
    std::uint64_t counter() const { return m_counter; }

    static Nonce nonce(std::uint64_t counter);

    // Returns ciphertext followed by the tag (payload size + 16 bytes).
    // `header` is the record's five header bytes. Does not fail.
    Bytes seal(ByteView header, ByteView payload);
    // The same, written into `out`, which must hold exactly payload size + 16
    // bytes and must not overlap `payload` except by being the same bytes.
    void sealInto(ByteView header, ByteView payload, std::span<std::uint8_t> out);

    // Returns the payload of a sealed body (ciphertext then tag). Throws
    // TollivaneError::protocolViolation "message too short" (under 16 bytes) or
    // "message failed authentication"; the counter then stays where it was.
    Bytes open(ByteView header, ByteView sealed);
    // The same, into `out` of exactly sealed size - 16 bytes, which may be
    // the front of `sealed` itself (opening in place). On failure `out` holds
    // no plaintext.
    void openInto(ByteView header, ByteView sealed, std::span<std::uint8_t> out);

    // Switches a direction's sealing on: makes the cipher in `slot`. A
    // direction is keyed at most once per connection, because a second key
    // switch would restart the nonce count; if `slot` already holds a cipher it
    // throws TollivaneError::protocolViolation "second key switch" and leaves
    // the slot as it was.
    static void switchOn(std::optional<RecordCipher>& slot, const SymmetricKey& key);

private:
    enum class Mode
    {
        none,
        seal,
        open
    };
    EVP_CIPHER_CTX* context(Mode mode);

    SymmetricKey m_key;
    crypto_detail::CipherCtxPtr m_ctx;
    Mode m_mode = Mode::none;
    std::uint64_t m_counter = 0;
};

}  // namespace kit
