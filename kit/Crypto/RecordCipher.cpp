/*
 * Seals and opens records with AES-256-GCM using one lazily keyed OpenSSL context per cipher. Each
 * record sets a nonce derived from the running counter, feeds the header as additional data, and
 * then the payload. The counter advances only after a record is sealed, or opened and
 * authenticated, so both ends stay in step. switchOn creates a cipher in an empty slot and refuses
 * a second one.
 */
#include "kit/Crypto/RecordCipher.hpp"

#include <limits>

#include <openssl/crypto.h>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

using crypto_detail::fatal;
using crypto_detail::require;

namespace {

int intSize(std::size_t size)
{
    // EVP takes int lengths; records stay far below 2^31 (the 48 MiB cap).
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        fatal("record over 2 GiB");
    }
    return static_cast<int>(size);
}

}  // namespace

RecordCipher::RecordCipher(const SymmetricKey& key) : m_key(key) {}

// Bytes 0 to 3 stay zero; the counter fills bytes 4 to 11 low byte first, so counter 0x0102 gives
// n[4] = 0x02, n[5] = 0x01 and zeros elsewhere.
RecordCipher::Nonce RecordCipher::nonce(std::uint64_t counter)
{
    Nonce n{};
    for (std::size_t i = 0; i < 8; ++i) {
        n[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    return n;
}

// Reuses the context while the mode stays the same; asking for the other mode initialises the same
// context again for that direction with the same key.
EVP_CIPHER_CTX* RecordCipher::context(Mode mode)
{
    if (m_mode == mode && m_ctx) {
        return m_ctx.get();
    }
    if (!m_ctx) {
        m_ctx.reset(crypto_detail::notNull(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
    }
    // Key once; every record afterwards only sets its nonce.
    const int encrypt = mode == Mode::seal ? 1 : 0;
    // The first call picks the cipher and direction; the nonce length must be set before the key
    // is loaded in the second call.
    require(EVP_CipherInit_ex(m_ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt),
            "EVP_CipherInit_ex");
    require(EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr),
            "EVP_CTRL_GCM_SET_IVLEN");
    require(
        EVP_CipherInit_ex(m_ctx.get(), nullptr, nullptr, m_key.bytes().data(), nullptr, encrypt),
        "EVP_CipherInit_ex");
    m_mode = mode;
    return m_ctx.get();
}

Bytes RecordCipher::seal(ByteView header, ByteView payload)
{
    Bytes out(payload.size() + kTagSize);
    sealInto(header, payload, out);
    return out;
}

void RecordCipher::sealInto(ByteView header, ByteView payload, std::span<std::uint8_t> out)
{
    // A wrong output size is a caller bug, not peer input, so it stops the process.
    if (out.size() != payload.size() + kTagSize) {
        fatal("RecordCipher::sealInto output size");
    }
    if (m_counter == std::numeric_limits<std::uint64_t>::max()) {
        // The next nonce would repeat the first one.
        fatal("record counter exhausted");
    }
    EVP_CIPHER_CTX* ctx = context(Mode::seal);
    const Nonce n = nonce(m_counter);
    // Only the nonce changes here; the key from context() stays loaded.
    require(EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, n.data()), "EVP_EncryptInit_ex");
    int written = 0;
    if (!header.empty()) {
        // A null output pointer marks these bytes as additional data: authenticated but not
        // encrypted.
        require(EVP_EncryptUpdate(ctx, nullptr, &written, header.data(), intSize(header.size())),
                "EVP_EncryptUpdate");
        // The additional-data call stores the header length in written; resetting it keeps the
        // final write offset counting only ciphertext bytes.
        written = 0;
    }
    if (!payload.empty()) {
        require(
            EVP_EncryptUpdate(ctx, out.data(), &written, payload.data(), intSize(payload.size())),
            "EVP_EncryptUpdate");
    }
    int tail = 0;
    // GCM writes nothing at the end, so written plus tail must equal the payload size exactly.
    require(EVP_EncryptFinal_ex(ctx, out.data() + written, &tail), "EVP_EncryptFinal_ex");
    if (static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) != payload.size()) {
        fatal("EVP_EncryptFinal_ex");
    }
    // The tag is placed right after the ciphertext, filling the last 16 bytes of out.
    require(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + payload.size()),
            "EVP_CTRL_GCM_GET_TAG");
    // The counter moves only after a whole record is sealed, so each nonce is used once.
    ++m_counter;
}

Bytes RecordCipher::open(ByteView header, ByteView sealed)
{
    if (sealed.size() < kTagSize) {
        throw TollivaneError::protocolViolation("message too short");
    }
    // A body of exactly 16 bytes opens to an empty payload.
    Bytes out(sealed.size() - kTagSize);
    openInto(header, sealed, out);
    return out;
}

void RecordCipher::openInto(ByteView header, ByteView sealed, std::span<std::uint8_t> out)
{
    if (sealed.size() < kTagSize) {
        throw TollivaneError::protocolViolation("message too short");
    }
    const std::size_t length = sealed.size() - kTagSize;
    if (out.size() != length) {
        fatal("RecordCipher::openInto output size");
    }
    // Same limit as sealing: the counter never wraps to reuse nonce zero.
    if (m_counter == std::numeric_limits<std::uint64_t>::max()) {
        fatal("record counter exhausted");
    }
    EVP_CIPHER_CTX* ctx = context(Mode::open);
    const Nonce n = nonce(m_counter);
    // The tag is copied out first: opening in place overwrites the front of
    // `sealed`, never its last 16 bytes, but keep the two apart regardless.
    std::array<std::uint8_t, kTagSize> tag{};
    std::copy(sealed.end() - kTagSize, sealed.end(), tag.begin());
    require(EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, n.data()), "EVP_DecryptInit_ex");
    int written = 0;
    if (!header.empty()) {
        require(EVP_DecryptUpdate(ctx, nullptr, &written, header.data(), intSize(header.size())),
                "EVP_DecryptUpdate");
        written = 0;
    }
    if (length != 0) {
        // The ciphertext is the front of sealed, everything before the tag.
        require(EVP_DecryptUpdate(ctx, out.data(), &written, sealed.data(), intSize(length)),
                "EVP_DecryptUpdate");
    }
    // The expected tag is handed over before the final call, which is where GCM checks it.
    require(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()),
            "EVP_CTRL_GCM_SET_TAG");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx, out.data() + written, &tail) != 1) {
        // Unauthenticated plaintext must not reach anyone.
        OPENSSL_cleanse(out.data(), out.size());
        throw TollivaneError::protocolViolation("message failed authentication");
    }
    // Only authenticated records advance the counter, so a failed open leaves both ends able to
    // agree on the next nonce.
    ++m_counter;
}

void RecordCipher::switchOn(std::optional<RecordCipher>& slot, const SymmetricKey& key)
{
    if (slot) {
        throw TollivaneError::protocolViolation("second key switch");
    }
    // The new cipher starts at counter 0 with the given key.
    slot.emplace(key);
}

}  // namespace kit
