#pragma once

#include <compare>
#include <functional>
#include <string_view>

namespace kit {

// How names of computers are ordered for showing: as the user's language
// orders them, ignoring case but not accents ("alpha" before "Beta"; "beta"
// and "Beta" alike). The lists of discovery and of the main window take the
// comparison as a value, so the application may pass its toolkit's collation
// and tests a fixed one.
class NameOrder
{
public:
    // Compares two UTF-8 names. Must be callable from any thread at once.
    using Compare = std::function<std::weak_ordering(std::string_view, std::string_view)>;

    NameOrder() = delete;

    // The ICU collation of the process's locale (from LC_ALL, LC_COLLATE or
    // LANG, as ICU reads them), at secondary strength. The C and POSIX locales
    // get the root collation, since ICU's own tailoring for them sorts every
    // capital before every small letter. Made once; every copy shares it.
    static Compare locale();
    // The same for a named locale ("de", "sv_SE"); the root collation for a
    // name ICU does not know.
    static Compare forLocale(const char* name);
};

}  // namespace kit
