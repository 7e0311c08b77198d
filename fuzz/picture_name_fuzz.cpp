// Links: kit::viewer
//
// Feeds arbitrary host names, as a peer may announce them, to the naming of
// screen pictures and checks that the result is one visible file name that
// the system can create.

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/Util/Utf8.hpp"
#include "kit/Viewer/ScreenPicture.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono;
    const std::string_view host(reinterpret_cast<const char*>(data), size);
    const sys_seconds at = sys_days{year{2026} / 3 / 7} + 8h + 5min + 2s;
    const std::string name = kit::ScreenPicture::fileName(host, at, "UTC");

    constexpr std::string_view kTail = " 2026-03-07 08.05.02.png";
    check(name.size() > kTail.size());
    check(std::string_view(name).substr(name.size() - kTail.size()) == kTail);
    // Room for the " (n)" of a numbered name within the system's limit.
    check(name.size() + 24 <= NAME_MAX);
    check(name.front() != '.');
    check(name.find('/') == std::string::npos);
    for (const char c : name) {
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    check(kit::isValidUtf8(
        kit::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
    return 0;
}
