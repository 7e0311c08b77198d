// Links: kit::transfer
//
// A path as a peer names a file it sends, every byte possible and as long as
// the search makes it: split into safe components, and the whole taken as
// one component. Every component must be well-formed UTF-8 of at most 200
// bytes (one more for a reserved name's "_"), never empty, "." or "..",
// without "/", control characters or the characters Windows forbids, not
// ending in a dot, a space or the part-file suffix, and safe again as it is.
// A path is refused only when nothing is left of it, it has more than 64
// components, or one is "..". The first safe component is then created in a
// folder of this process, and a second file of that name gets another free
// name there, with room for the part-file suffix.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/Transfer/TransferNames.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Util/Utf8.hpp"

namespace {

namespace fs = std::filesystem;
using kit::TransferNames;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A folder of this process's own, removed when the process exits. The path
// is never destroyed: the removal at exit still needs it.
const fs::path& folder()
{
    static const fs::path& made = *new fs::path([] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tollivane-names-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder(), ignored);
        });
        return pattern;
    }());
    return made;
}

void checkSafe(const std::string& name)
{
    check(!name.empty() && name != "." && name != "..");
    check(name.size() <= TransferNames::kMaxNameBytes + 1);
    check(kit::isValidUtf8(
        kit::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7F && c != '/');
        check(std::string_view("<>:\"|?*").find(c) == std::string_view::npos);
    }
    check(name.back() != '.' && name.back() != ' ');
    check(!name.ends_with(TransferNames::kPartSuffix));
    check(TransferNames::safePart(std::string_view(name)) == name ||
          name.size() > TransferNames::kMaxNameBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const std::string whole = TransferNames::safePart(path);
    checkSafe(whole);

    // What the refusal rules see: the components between separators.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            const std::string_view part = path.substr(start, i - start);
            if (!part.empty() && part != ".") {
                components.push_back(part);
            }
            start = i + 1;
        }
    }
    bool dotDot = false;
    for (const std::string_view part : components) {
        dotDot = dotDot || part == "..";
    }
    const bool refused =
        components.empty() || components.size() > TransferNames::kMaxParts || dotDot;

    const std::optional<std::vector<std::string>> parts = TransferNames::safeParts(path);
    check(parts.has_value() == !refused);
    if (!parts) {
        return 0;
    }
    check(parts->size() == components.size());
    for (const std::string& part : *parts) {
        checkSafe(part);
        check(part.find('\\') == std::string::npos);
    }

    // The name can be made, and a second file of that name goes elsewhere.
    const std::string& name = parts->front();
    const kit::UniqueFd made(
        ::open((folder() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    check(static_cast<bool>(made));
    const std::string other = TransferNames::uniqueName(name, folder(), true);
    check(other != name && other.find('/') == std::string::npos);
    // Room for the part-file suffix while it is received.
    check(other.size() + TransferNames::kPartSuffix.size() <= NAME_MAX);
    const kit::UniqueFd second(
        ::open((folder() / other).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    check(static_cast<bool>(second));
    check(::unlink((folder() / name).c_str()) == 0 && ::unlink((folder() / other).c_str()) == 0);
    return 0;
}
