#include "kit/Util/Graphemes.hpp"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace kit {

namespace {

struct BreakIteratorCloser
{
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser
{
    void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view text)
{
    std::vector<std::size_t> boundaries;
    if (text.empty()) {
        boundaries.push_back(0);
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    // UText over UTF-8 reports native indexes as byte offsets, so no
    // conversion to UTF-16 and back is needed.
    std::unique_ptr<UText, TextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    if (U_SUCCESS(status)) {
        ubrk_setUText(iterator.get(), utext.get(), &status);
    }
    if (U_FAILURE(status)) {
        // Without ICU's data every byte would be wrong; fall back to code
        // points so that callers still cut between whole characters.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                boundaries.push_back(i);
            }
        }
        boundaries.push_back(text.size());
        return boundaries;
    }
    for (int32_t at = ubrk_first(iterator.get()); at != UBRK_DONE; at = ubrk_next(iterator.get())) {
        boundaries.push_back(static_cast<std::size_t>(at));
    }
    if (boundaries.empty() || boundaries.back() != text.size()) {
        boundaries.push_back(text.size());
    }
    return boundaries;
}

std::size_t graphemeCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

}  // namespace kit
