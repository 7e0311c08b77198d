/*
 * Holds a 32-byte key copied in at construction, wiped with OPENSSL_cleanse on destruction, and
 * compared with CRYPTO_memcmp, whose running time does not depend on the byte values.
 */
#include "kit/Crypto/SymmetricKey.hpp"

#include <algorithm>
#include <stdexcept>

#include <openssl/crypto.h>

namespace kit {

SymmetricKey::SymmetricKey(ByteView bytes)
{
    if (bytes.size() != kSize) {
        throw std::invalid_argument("a symmetric key must be 32 bytes");
    }
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
}

SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    return CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), kSize) == 0;
}

}  // namespace kit
