// Links: kit::net
//
// Feeds arbitrary text to the parsers of addresses, names and typed endpoints
// and checks what each promises of its result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Util/Utf8.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Counts UTF-16 code units in well-formed UTF-8 by skipping continuation bytes (10xxxxxx) and
// counting two for each lead byte of 0xF0 or more, whose four-byte sequences need a surrogate
// pair; for example "aé😀" (1+2+4 bytes) counts 1+1+2 = 4.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte sets the limit for cleanName, from 0 to 63; for example 0x47 (71) gives 7.
    // The remaining bytes are the text given to every parser.
    const std::size_t max = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (const auto address = kit::IPAddr::parse(text)) {
        // The printed form reads back as the same address.
        check(kit::IPAddr::parse(address->description()) == address);
        // Converting to a socket address with port 4711 and reading it back must give the same
        // address and port.
        const kit::SocketAddress raw = address->socketAddress(4711);
        check(kit::IPAddr::from(raw.storage) == (kit::IPEndpoint{*address, 4711}));
        // unmapped() must be idempotent.
        check(address->unmapped().unmapped() == address->unmapped());
    }

    const std::string name = kit::NetPolicy::cleanName(text, max, "fallback");
    const kit::ByteView nameBytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    check(kit::isValidUtf8(nameBytes));
    // With max 0 no non-empty name fits, so only the fallback can pass.
    check(name == "fallback" || (utf16Length(name) <= max && !name.empty()));
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        check(byte >= 0x20 && byte != 0x7F);
    }

    if (const auto endpoint = kit::NetPolicy::parseEndpoint(text, 47811)) {
        // The host must come from the text itself.
        check(!endpoint->host.empty() && endpoint->port != 0);
        check(text.find(endpoint->host) != std::string_view::npos);
    }
    return 0;
}
