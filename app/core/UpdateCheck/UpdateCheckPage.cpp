// The scan of the product web page for its version. It keeps to what the
// patterns <meta\b[^>]*> and, for one attribute,
// (?<![\w-])name\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)) find when matched
// without regard to case, with \w and \s in their Unicode sense, but is
// written out by hand so that a page of any shape costs time linear in its
// length and no stack.

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/core/UpdateCheck/UpdateCheck.hpp"

namespace app {
namespace {

constexpr std::string_view kMetaOpen = "<meta";
constexpr std::string_view kVersionName = "tollivane-version";

// The code point at byte `i` of `text`, moving `i` past it; an ill-formed
// sequence reads as U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& i)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, text.size(), c);
    return c;
}

// \w: letters, marks, decimal digits, connector punctuation, ZWNJ and ZWJ.
bool isWordCharacter(UChar32 c)
{
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    constexpr std::uint32_t kWordCategories = U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK;
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 ||
           (U_GET_GC_MASK(c) & kWordCategories) != 0 || c == 0x200C || c == 0x200D;
}

// \s: tab, line feed, form feed, carriage return and every Unicode separator.
bool isSpaceCharacter(UChar32 c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
           (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// What trimming a content value removes: tabs and space separators, but no
// line ends, so "1.4\n" stays no version.
bool isTrimmed(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool hasWordAt(std::string_view text, std::size_t at, std::string_view word)
{
    return text.size() - at >= word.size() && equalIgnoringCase(text.substr(at, word.size()), word);
}

// Where the run of \s starting at byte `i` ends.
std::size_t skipSpaces(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        std::size_t next = i;
        if (!isSpaceCharacter(nextCodePoint(text, next))) {
            break;
        }
        i = next;
    }
    return i;
}

// Whether the pattern's \b holds between the "a" of "<meta" and the code
// point at `i`. Like the pattern, a combining mark or format character there
// is never a boundary.
bool isBoundaryAfterWord(std::string_view text, std::size_t i)
{
    if (i >= text.size()) {
        return true;
    }
    const UChar32 c = nextCodePoint(text, i);
    return !isWordCharacter(c) && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) == 0 &&
           u_charType(c) != U_FORMAT_CHAR;
}

// The next tag from "<meta" to the first ">" after it, at or after `from`,
// which moves past it. A "<meta" without a ">" after it ends the search: no
// later tag could close either.
std::optional<std::string_view> nextMetaTag(std::string_view page, std::size_t& from)
{
    while (true) {
        const std::size_t start = page.find('<', from);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        from = start + 1;
        const std::size_t afterName = start + kMetaOpen.size();
        if (!hasWordAt(page, start, kMetaOpen) || !isBoundaryAfterWord(page, afterName)) {
            continue;
        }
        const std::size_t end = page.find('>', afterName);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        from = end + 1;
        return page.substr(start, end + 1 - start);
    }
}

// The value after an attribute's name ending at byte `at`: "=", with white
// space allowed around it, then a double- or single-quoted text, or else an
// unquoted run up to white space or ">". A quote that is never closed starts
// an unquoted run.
std::optional<std::string_view> valueAfterName(std::string_view tag, std::size_t at)
{
    std::size_t i = skipSpaces(tag, at);
    if (i >= tag.size() || tag[i] != '=') {
        return std::nullopt;
    }
    i = skipSpaces(tag, i + 1);
    if (i >= tag.size()) {
        return std::nullopt;
    }
    if (tag[i] == '"' || tag[i] == '\'') {
        const std::size_t close = tag.find(tag[i], i + 1);
        if (close != std::string_view::npos) {
            return tag.substr(i + 1, close - i - 1);
        }
    }
    std::size_t end = i;
    while (end < tag.size()) {
        std::size_t next = end;
        const UChar32 c = nextCodePoint(tag, next);
        if (c == '>' || isSpaceCharacter(c)) {
            break;
        }
        end = next;
    }
    if (end == i) {
        return std::nullopt;
    }
    return tag.substr(i, end - i);
}

// `text` without tabs and space separators at either end.
std::string_view trimSpacesAndTabs(std::string_view text)
{
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        if (!isTrimmed(nextCodePoint(text, i))) {
            begin = std::min(begin, at);
            end = i;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

std::optional<std::string_view> UpdateCheck::attribute(std::string_view tag, std::string_view name)
{
    if (name.empty()) {
        return std::nullopt;
    }
    // Where a failed candidate stops looking, the next candidate is further
    // on, so the scan stays linear: only the first success reads far ahead.
    bool afterWord = false;
    std::size_t i = 0;
    while (i < tag.size()) {
        if (!afterWord && hasWordAt(tag, i, name)) {
            if (const auto value = valueAfterName(tag, i + name.size())) {
                return value;
            }
        }
        const UChar32 c = nextCodePoint(tag, i);
        afterWord = c == '-' || isWordCharacter(c);
    }
    return std::nullopt;
}

std::optional<std::string> UpdateCheck::versionOnPage(std::string_view page)
{
    std::size_t from = 0;
    while (const auto tag = nextMetaTag(page, from)) {
        const auto name = attribute(*tag, "name");
        if (!name || !equalIgnoringCase(*name, kVersionName)) {
            continue;
        }
        // The first tag with the name decides, even when it names no version.
        const auto content = attribute(*tag, "content");
        if (!content) {
            return std::nullopt;
        }
        const std::string_view version = trimSpacesAndTabs(*content);
        if (!isVersion(version)) {
            return std::nullopt;
        }
        return std::string(version);
    }
    return std::nullopt;
}

}  // namespace app
