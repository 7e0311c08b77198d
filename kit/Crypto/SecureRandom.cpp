/*
 * Fills a buffer of the requested size from OpenSSL's RAND_bytes; a count of zero returns an empty
 * buffer without calling it, and counts past int range stop the process.
 */
#include "kit/Crypto/SecureRandom.hpp"

#include <limits>

#include <openssl/rand.h>

#include "kit/Crypto/OpenSsl.hpp"

namespace kit {

Bytes secureRandomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        crypto_detail::fatal("RAND_bytes size");
    }
    if (count != 0) {
        crypto_detail::require(RAND_bytes(out.data(), static_cast<int>(count)), "RAND_bytes");
    }
    return out;
}

}  // namespace kit
