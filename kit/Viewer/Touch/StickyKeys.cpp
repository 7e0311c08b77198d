/*
 * Turns key taps and typed text into key outputs, with the latched modifiers applied to the first
 * key only. tap builds a chord of the held modifiers' left-hand keys followed by the key, then
 * empties the latch. type repairs the UTF-8 and splits it into user-perceived characters. It sends
 * each one as Enter, Tab, a US key through tap, or Unicode packets. Every path empties the latch,
 * so later characters of the same text go without modifiers.
 */
#include "kit/Viewer/Touch/StickyKeys.hpp"

#include <algorithm>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kit/Input/HIDKeyTable.hpp"
#include "kit/Input/KeyCombo.hpp"
#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/KeyTable.hpp"
#include "kit/Input/KeyText.hpp"
#include "kit/Util/Graphemes.hpp"
#include "kit/Util/Utf8.hpp"

namespace kit {
namespace {

// HID usages of the keys usKey() knows.
constexpr int kUsageA = 4;
// Digits 1 to 9 follow one another from this usage, and 0 comes after 9, so usUsage handles 0 on
// its own.
constexpr int kUsage1 = 30;
constexpr int kUsage0 = 39;
constexpr int kUsageSpace = 44;

void append(std::vector<KeyOutput>& out, const std::vector<KeyOutput>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Lower-case letters, digits and space only: 'c' gives 4 + 2 = 6, '3' gives 30 + 2 = 32; an
// upper-case letter gives nothing, so usKey lower-cases first.
std::optional<int> usUsage(char32_t c)
{
    if (c >= U'a' && c <= U'z') {
        return kUsageA + static_cast<int>(c - U'a');
    }
    if (c >= U'1' && c <= U'9') {
        return kUsage1 + static_cast<int>(c - U'1');
    }
    if (c == U'0') {
        return kUsage0;
    }
    if (c == U' ') {
        return kUsageSpace;
    }
    return std::nullopt;
}

}  // namespace

WireKey StickyKeys::key(Modifier modifier)
{
    switch (modifier) {
        case Modifier::ctrl:
            return KeyTable::kLeftCtrl;
        case Modifier::alt:
            return KeyTable::kLeftAlt;
        case Modifier::shift:
            return KeyTable::kLeftShift;
        case Modifier::win:
            return KeyTable::kLeftWin;
    }
    return KeyTable::kLeftCtrl;
}

bool StickyKeys::isHeld(Modifier modifier) const
{
    return std::find(m_held.begin(), m_held.end(), modifier) != m_held.end();
}

void StickyKeys::toggle(Modifier modifier)
{
    const auto at = std::find(m_held.begin(), m_held.end(), modifier);
    if (at != m_held.end()) {
        m_held.erase(at);
    } else {
        m_held.push_back(modifier);
    }
}

std::vector<KeyOutput> StickyKeys::tap(const WireKey& key)
{
    std::vector<WireKey> keys;
    keys.reserve(m_held.size() + 1);
    for (const Modifier modifier : m_held) {
        keys.push_back(StickyKeys::key(modifier));
    }
    keys.push_back(key);
    // Emptied here so that each tap uses the latch once.
    m_held.clear();
    const std::vector<Key> records = chord(keys);
    return {records.begin(), records.end()};
}

std::vector<KeyOutput> StickyKeys::type(std::string_view text)
{
    // Whole characters need well-formed text; a broken sequence becomes
    // U+FFFD, as the packets would send it anyway.
    const std::string clean = repairUtf8(text);
    const std::vector<std::size_t> bounds = graphemeBoundaries(clean);
    std::vector<KeyOutput> out;
    // bounds holds every cluster start plus the end of the text, so n bounds give n - 1
    // characters.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view character =
            std::string_view(clean).substr(bounds[i], bounds[i + 1] - bounds[i]);
        // "\r\n" is one cluster, so a CR LF line break gives one Enter, not two.
        if (character == "\n" || character == "\r" || character == "\r\n") {
            append(out, tap(HIDKeyTable::kEnter));
            continue;
        }
        if (character == "\t") {
            append(out, tap(KeyTable::kTab));
            continue;
        }
        // With Shift alone latched, a letter goes as the packet of the character itself, which
        // already has its case.
        const bool shiftOnly = m_held.size() == 1 && m_held.front() == Modifier::shift;
        if (!m_held.empty() && !shiftOnly) {
            // With Ctrl latched, "C" lowers to 'c', usage 6, and tap sends Ctrl with that key.
            if (const std::optional<WireKey> key = usKey(character)) {
                append(out, tap(*key));
                continue;
            }
        }
        append(out, packets(character));
        // The character went as packets, so the latched modifiers are dropped unsent.
        m_held.clear();
    }
    return out;
}

std::vector<KeyOutput> StickyKeys::packets(std::string_view text)
{
    if (KeyText::hasControl(text)) {
        return {};
    }
    return KeyMapper::packets(text);
}

std::optional<WireKey> StickyKeys::usKey(std::string_view character)
{
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
    // Several code points, such as a letter with a combining mark, have no single key.
    if (string.countChar32() != 1) {
        return std::nullopt;
    }
    // Full lower-casing can turn one character into several; the first one
    // decides.
    string.toLower(icu::Locale::getRoot());
    const std::optional<int> usage = usUsage(static_cast<char32_t>(string.char32At(0)));
    if (!usage) {
        return std::nullopt;
    }
    return HIDKeyTable::wireKey(*usage, false);
}

}  // namespace kit
