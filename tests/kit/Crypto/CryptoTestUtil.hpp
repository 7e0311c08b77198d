#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "kit/Util/Bytes.hpp"

namespace kit::test {

inline Bytes fromHex(std::string_view hex)
{
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("not hex");
    };
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

inline std::string toHex(ByteView bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

// Bytes first, first + 1, ... (count of them).
inline Bytes counting(std::uint8_t first, std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

inline Bytes concat(ByteView a, ByteView b)
{
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline Bytes spkiOf(EVP_PKEY* key)
{
    const int size = i2d_PUBKEY(key, nullptr);
    if (size <= 0) {
        throw std::runtime_error("i2d_PUBKEY failed");
    }
    Bytes out(static_cast<std::size_t>(size));
    unsigned char* cursor = out.data();
    i2d_PUBKEY(key, &cursor);
    return out;
}

// The SubjectPublicKeyInfo of a freshly made key of another kind, for the
// tables of keys that must be refused.
inline Bytes foreignSpki(const char* algorithm, const char* parameter)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(nullptr, EVP_PKEY_free);
    if (std::string_view(algorithm) == "RSA") {
        key.reset(EVP_RSA_gen(1024));
    } else {
        key.reset(EVP_EC_gen(parameter));
    }
    if (!key) {
        throw std::runtime_error("key generation failed");
    }
    return spkiOf(key.get());
}

// The same P-256 key in the compressed (x only) form, which is valid DER
// but not the form peers send.
inline Bytes compressedSpki(const Bytes& spki)
{
    const unsigned char* cursor = spki.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())), EVP_PKEY_free);
    if (!key || EVP_PKEY_set_utf8_string_param(
                    key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed") != 1) {
        throw std::runtime_error("cannot compress key");
    }
    return spkiOf(key.get());
}

// The same key in the hybrid form: x, y and a prefix byte naming y's parity.
inline Bytes hybridSpki(const Bytes& spki)
{
    Bytes out = spki;
    out[26] = static_cast<std::uint8_t>(0x06 | (spki.back() & 1));
    return out;
}

}  // namespace kit::test
