// Links: app::update_check
//
// Scans arbitrary bytes as the product web page for its version tag, and as
// one tag for its attributes, and checks what the scan promises: a version it
// finds is a version and stands in the page, an attribute value is a piece of
// the tag, and a version tag put first always decides.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/UpdateCheck/UpdateCheck.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool within(std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    if (const std::optional<std::string> version = app::UpdateCheck::versionOnPage(page)) {
        check(app::UpdateCheck::isVersion(*version));
        check(page.find(*version) != std::string_view::npos);
        // Versions compare as a strict order: never newer than themselves,
        // never newer both ways.
        check(!app::UpdateCheck::isNewer(*version, *version));
        check(!(app::UpdateCheck::isNewer(*version, "1.4") &&
                app::UpdateCheck::isNewer("1.4", *version)));
    }

    for (const std::string_view name : {"name", "content"}) {
        if (const auto value = app::UpdateCheck::attribute(page, name)) {
            check(within(*value, page));
        }
    }

    const std::string first =
        R"(<meta name="tollivane-version" content="7.7">)" + std::string(page);
    check(app::UpdateCheck::versionOnPage(first) == "7.7");
    return 0;
}
