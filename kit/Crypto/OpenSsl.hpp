#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "kit/Util/Bytes.hpp"

// Internal to kit/Crypto: ownership of OpenSSL handles and the handling of
// failures that cannot happen with valid inputs.
namespace kit::crypto_detail {

template <auto Free>
struct Deleter
{
    template <class T>
    void operator()(T* p) const
    {
        Free(p);
    }
};

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// Stops the process. Used where a failure would mean a broken invariant or a
// broken crypto library (a valid key that cannot seal, no random bytes): there
// is no safe way to go on, and reporting it to a peer would only hide it.
[[noreturn]] void fatal(const char* what);

// An OpenSSL return code of 1 is success; anything else stops the process.
inline void require(int rc, const char* what)
{
    if (rc != 1) {
        fatal(what);
    }
}

// For allocations and fetches of OpenSSL objects: null stops the process.
template <class T>
T* notNull(T* handle, const char* what)
{
    if (handle == nullptr) {
        fatal(what);
    }
    return handle;
}

// Secret bytes on the stack, wiped however the scope is left.
template <std::size_t N>
struct WipedArray
{
    std::array<std::uint8_t, N> bytes{};
    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// A shared, immutable EVP_PKEY. Copies share the key through OpenSSL's own
// reference count, so every copy frees exactly once.
class SharedPKey
{
public:
    SharedPKey() = default;
    explicit SharedPKey(PKeyPtr key) : m_key(std::move(key)) {}
    SharedPKey(const SharedPKey& other) { *this = other; }
    SharedPKey& operator=(const SharedPKey& other)
    {
        if (this != &other) {
            if (other.m_key) {
                require(EVP_PKEY_up_ref(other.m_key.get()), "EVP_PKEY_up_ref");
            }
            m_key.reset(other.m_key.get());
        }
        return *this;
    }
    SharedPKey(SharedPKey&&) noexcept = default;
    SharedPKey& operator=(SharedPKey&&) noexcept = default;
    ~SharedPKey() = default;

    EVP_PKEY* get() const { return m_key.get(); }

private:
    PKeyPtr m_key;
};

// A new random P-256 key pair; stops the process if OpenSSL cannot make one.
PKeyPtr generateP256();
// The DER SubjectPublicKeyInfo of the key's public half.
Bytes publicKeySpki(EVP_PKEY* key);
// Parses the 91-byte DER SubjectPublicKeyInfo of an uncompressed point on
// P-256, with nothing after it; null for anything else.
PKeyPtr parseP256Spki(ByteView spki);
// SHA-256 of the concatenation of the parts.
Bytes sha256(std::initializer_list<ByteView> parts);

}  // namespace kit::crypto_detail
