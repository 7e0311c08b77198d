// Links: kit::discovery
//
// Reads arbitrary bytes as a discovery datagram, and writes beacons whose
// texts are arbitrary bytes. Whatever parses must write back to a datagram
// that parses again and writes the same bytes; every datagram written must
// parse; what a receiver accepts must meet the acceptance rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Net/HardwareAddress.hpp"
#include "kit/Wire/Proto.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// json() is stable: writing what it wrote, once read back, gives the same
// bytes.
void checkWritten(const kit::Beacon& beacon)
{
    const kit::Bytes datagram = beacon.json();
    const auto again = kit::Beacon::parse(datagram);
    check(again.has_value());
    check(again->json() == datagram);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kit::ByteView bytes(data, size);
    if (const auto beacon = kit::Beacon::parse(bytes)) {
        if (beacon->hw) {
            check(kit::HardwareAddress::normalize(*beacon->hw) == beacon->hw);
        }
        checkWritten(*beacon);
    }
    if (const auto accepted = kit::Beacon::accept(bytes, "0123456789abcdef0123456789abcdef")) {
        check(size <= kit::Beacon::kMaxDatagram);
        check(accepted->magic == kit::Beacon::kMagic);
        check(kit::proto::isValidDeviceId(accepted->id));
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    kit::Beacon written;
    written.kind = text.substr(0, 1);
    written.id = text.substr(0, 32);
    written.name = text;
    written.user = text.substr(size / 2);
    written.port = static_cast<std::int32_t>(size) - 1000;
    written.hw = kit::HardwareAddress::normalize(text.substr(0, 17));
    checkWritten(written);
    return 0;
}
