#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/Util/Bytes.hpp"

namespace kit {

// A 256-bit symmetric key (a session direction key). Its bytes are wiped when
// the value is destroyed or overwritten. Copies are independent values.
class SymmetricKey
{
public:
    static constexpr std::size_t kSize = 32;

    // Throws std::invalid_argument unless `bytes` holds exactly 32 bytes: a
    // key of another size is a programming error, never a peer's doing.
    explicit SymmetricKey(ByteView bytes);
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey& other) = default;
    ~SymmetricKey();

    std::span<const std::uint8_t, kSize> bytes() const { return m_bytes; }

    // Compares in constant time.
    bool operator==(const SymmetricKey& other) const;

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};

}  // namespace kit
