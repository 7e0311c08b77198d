/*
 * Checks StickyKeys, which latches modifiers through toggle and wraps them around the next key it
 * sends. Each test builds its expected output as a vector of KeyOutput from the WireKey constants
 * below. dn and up give a key's press and release, packet gives the two outputs for one UTF-16
 * unit, and operator+ joins such sequences. latched replays toggles to set up a starting state.
 * Table tests cover tap, type, the US key lookup and packet encoding, and a seeded random walk
 * checks that every output releases each key it pressed.
 */
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/HIDKeyTable.hpp"
#include "kit/Input/KeyTable.hpp"
#include "kit/Viewer/Touch/StickyKeys.hpp"

namespace kit {
namespace {

using Mod = StickyKeys::Modifier;
using Out = std::vector<KeyOutput>;

// Expected keys for the four modifiers and for the letters, digits and whitespace the tests send;
// StickyKeys::key and usKey must return values equal to these.
const WireKey kCtrl{0xA2, 0x1D, false};
const WireKey kAlt{0xA4, 0x38, false};
const WireKey kShift{0xA0, 0x2A, false};
const WireKey kWin{0x5B, 0x5B, true};
const WireKey kKeyA{0x41, 0x1E, false};
const WireKey kKeyT{0x54, 0x14, false};
const WireKey kKeyQ{0x51, 0x10, false};
const WireKey kDigit1{0x31, 0x02, false};
const WireKey kDigit0{0x30, 0x0B, false};
const WireKey kSpace{0x20, 0x39, false};
const WireKey kEnter{0x0D, 0x1C, false};
const WireKey kTab{0x09, 0x0F, false};

// The argument is the up flag: dn passes false to build a key-down, and up passes true to build
// the matching key-up.
KeyOutput dn(const WireKey& key) { return key.message(false); }
KeyOutput up(const WireKey& key) { return key.message(true); }
// The key-down and key-up of the Unicode packet of one UTF-16 unit.
Out packet(std::uint16_t unit)
{
    const WireKey key{0xE7, unit, false};
    return {dn(key), up(key)};
}
// Appends b to a copy of a, so an expected output can be written as a concatenation such as
// packet(0x65) + packet(0x301).
Out operator+(Out a, const Out& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Toggles each listed modifier once, in order, so the list order becomes the latch order; a
// modifier listed twice would end up unlatched.
StickyKeys latched(const std::vector<Mod>& modifiers)
{
    StickyKeys keys;
    for (const Mod modifier : modifiers) {
        keys.toggle(modifier);
    }
    return keys;
}

TEST(StickyKeys, ModifierKeysAreTheLeftHandOnes)
{
    EXPECT_EQ(StickyKeys::key(Mod::ctrl), kCtrl);
    EXPECT_EQ(StickyKeys::key(Mod::alt), kAlt);
    EXPECT_EQ(StickyKeys::key(Mod::shift), kShift);
    EXPECT_EQ(StickyKeys::key(Mod::win), kWin);
}

TEST(StickyKeys, ToggleLatchesInOrderAndUnlatches)
{
    StickyKeys keys;
    keys.toggle(Mod::win);
    keys.toggle(Mod::ctrl);
    keys.toggle(Mod::alt);
    EXPECT_EQ(keys.held(), (std::vector<Mod>{Mod::win, Mod::ctrl, Mod::alt}));
    keys.toggle(Mod::ctrl);
    EXPECT_EQ(keys.held(), (std::vector<Mod>{Mod::win, Mod::alt}));
    EXPECT_FALSE(keys.isHeld(Mod::ctrl));
    EXPECT_TRUE(keys.isHeld(Mod::win));
    // Unlatching and then re-latching alt appends it again; alt was already last, so the held list
    // comes out unchanged.
    keys.toggle(Mod::alt);
    keys.toggle(Mod::alt);
    EXPECT_EQ(keys.held(), (std::vector<Mod>{Mod::win, Mod::alt}));
    keys.clear();
    EXPECT_TRUE(keys.held().empty());
}

TEST(StickyKeys, TapPressesTheLatchedModifiersAroundTheKeyOnce)
{
    StickyKeys keys = latched({Mod::ctrl, Mod::shift});
    // Modifiers go down in latch order and come up in reverse, so they nest around the key.
    EXPECT_EQ(keys.tap(kKeyT),
              (Out{dn(kCtrl), dn(kShift), dn(kKeyT), up(kKeyT), up(kShift), up(kCtrl)}));
    // A tap consumes the latch, which is why the second tap of T is sent bare.
    EXPECT_TRUE(keys.held().empty());
    EXPECT_EQ(keys.tap(kKeyT), (Out{dn(kKeyT), up(kKeyT)}));

    // Latch order, not the order of the modifier list, decides.
    keys = latched({Mod::win, Mod::alt});
    EXPECT_EQ(keys.tap(kTab), (Out{dn(kWin), dn(kAlt), dn(kTab), up(kTab), up(kAlt), up(kWin)}));
}

// One row of the type table: a trace label, the modifiers latched before typing, the UTF-8 input
// and the exact expected output.
struct TypeCase
{
    const char* name;
    std::vector<Mod> latch;
    std::string text;
    Out sends;
};

TEST(StickyKeys, TypeAppliesTheLatchToTheFirstCharacterOnly)
{
    // In these rows only a character with a US key (letter, digit, space, Enter, Tab) carries
    // Ctrl, Alt or Win, and only on the first character. Accented, composed, punctuation and emoji
    // text drops the latch and goes as UTF-16 packets. Shift alone goes as text, CR LF folds into
    // one Enter, ESC and DEL send nothing, and invalid UTF-8 becomes U+FFFD.
    const std::vector<TypeCase> cases = {
        {"two letters with Ctrl",
         {Mod::ctrl},
         "ab",
         Out{dn(kCtrl), dn(kKeyA), up(kKeyA), up(kCtrl)} + packet(0x62)},
        {"upper case with Ctrl takes the letter's key",
         {Mod::ctrl},
         "A",
         Out{dn(kCtrl), dn(kKeyA), up(kKeyA), up(kCtrl)}},
        {"digit and space with Ctrl and Shift",
         {Mod::ctrl, Mod::shift},
         "1 ",
         Out{dn(kCtrl), dn(kShift), dn(kDigit1), up(kDigit1), up(kShift), up(kCtrl)} +
             packet(0x20)},
        {"space with Windows", {Mod::win}, " ", Out{dn(kWin), dn(kSpace), up(kSpace), up(kWin)}},
        {"Shift alone goes as text", {Mod::shift}, "A", packet(0x41)},
        {"Shift alone, then a line break",
         {Mod::shift},
         "a\n",
         packet(0x61) + Out{dn(kEnter), up(kEnter)}},
        {"accented letter drops Ctrl", {Mod::ctrl}, "\u00e9", packet(0xE9)},
        {"composed character drops Ctrl",
         {Mod::ctrl},
         "e\u0301b",
         packet(0x65) + packet(0x301) + packet(0x62)},
        {"punctuation drops Alt", {Mod::alt}, "!", packet(0x21)},
        {"emoji goes as its surrogate pair",
         {Mod::ctrl},
         "\U0001F600",
         packet(0xD83D) + packet(0xDE00)},
        {"CR LF is one Enter", {}, "\r\n", Out{dn(kEnter), up(kEnter)}},
        {"CR LF with Ctrl",
         {Mod::ctrl},
         "\r\nx",
         Out{dn(kCtrl), dn(kEnter), up(kEnter), up(kCtrl)} + packet(0x78)},
        {"LF CR is two Enters", {}, "\n\r", Out{dn(kEnter), up(kEnter), dn(kEnter), up(kEnter)}},
        {"tab with Alt", {Mod::alt}, "\t", Out{dn(kAlt), dn(kTab), up(kTab), up(kAlt)}},
        {"a control character sends nothing and drops the latch",
         {Mod::ctrl},
         "\x1b"
         "a",
         packet(0x61)},
        {"DEL sends nothing", {}, "\x7f", {}},
        {"a broken sequence goes as U+FFFD", {}, "\xff", packet(0xFFFD)},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StickyKeys keys = latched(c.latch);
        // Every row must also leave nothing latched, even when the first character could not carry
        // the modifiers.
        EXPECT_EQ(keys.type(c.text), c.sends);
        EXPECT_TRUE(keys.held().empty());
    }
}

TEST(StickyKeys, KeysOfAUsKeyboard)
{
    // usKey looks up a single character case-insensitively, and the Kelvin sign row shows that
    // lower-casing happens before the lookup. Empty input, multi-character input, accented
    // letters, punctuation and tab all give no key, although type still sends tab through its own
    // path.
    const std::vector<std::pair<std::string, std::optional<WireKey>>> cases = {
        {"Q", kKeyQ},
        {"q", kKeyQ},
        {"1", kDigit1},
        {"0", kDigit0},
        {" ", kSpace},
        {"\u212a", HIDKeyTable::wireKey(14, false)},  // KELVIN SIGN lower-cases to k
        {"!", std::nullopt},
        {"\u00e9", std::nullopt},
        {"e\u0301", std::nullopt},
        {"ab", std::nullopt},
        {"", std::nullopt},
        {"\t", std::nullopt},
    };
    for (const auto& [character, key] : cases) {
        SCOPED_TRACE(character);
        EXPECT_EQ(StickyKeys::usKey(character), key);
    }
}

TEST(StickyKeys, PacketsRefuseControlCharacters)
{
    // Accented text is encoded as one packet per unit, and U+0080 is encoded like any other unit.
    EXPECT_EQ(StickyKeys::packets("h\u00e9"), packet(0x68) + packet(0xE9));
    // The whole text is refused, not just the offending character, when it holds \x01 or DEL.
    EXPECT_EQ(StickyKeys::packets("a\x01"), Out{});
    EXPECT_EQ(StickyKeys::packets("a\x7f"), Out{});
    EXPECT_EQ(StickyKeys::packets("\u0080"), packet(0x80));
}

// Whatever the user latches, taps and types, every key that goes down comes
// up again within the same output, and never before it went down.
TEST(StickyKeys, NeverLeavesAKeyDown)
{
    const std::vector<std::string> texts = {
        "a",       "Z",          "7", " ",    "\r\n", "\r",   "\n", "\t", "\u00e9",
        "e\u0301", "\U0001F600", "!", "\x1b", "\x7f", "\xc3", "ab", "",
    };
    // The taps include modifier keys and Escape as plain keys, so the balance check also covers
    // tapping a modifier that is itself latched.
    const std::vector<WireKey> taps = {kKeyA, kEnter, kCtrl, kShift, kWin, KeyTable::kEscape};
    // A fixed seed keeps the 2000 rounds of eight random steps reproducible.
    std::mt19937 random(33);
    for (int round = 0; round < 2000; ++round) {
        StickyKeys keys;
        for (int step = 0; step < 8; ++step) {
            // Half the steps toggle a modifier, one in ten clears, one in ten taps, and three in
            // ten type one to three random texts.
            const int kind = std::uniform_int_distribution<>(0, 9)(random);
            Out out;
            if (kind < 5) {
                keys.toggle(StickyKeys::kAllModifiers.at(
                    std::uniform_int_distribution<std::size_t>(0, 3)(random)));
                continue;
            }
            if (kind == 5) {
                keys.clear();
                continue;
            }
            if (kind == 6) {
                out = keys.tap(taps.at(
                    std::uniform_int_distribution<std::size_t>(0, taps.size() - 1)(random)));
                ASSERT_TRUE(keys.held().empty());
            } else {
                std::string text;
                for (int i = std::uniform_int_distribution<>(1, 3)(random); i > 0; --i) {
                    text += texts.at(
                        std::uniform_int_distribution<std::size_t>(0, texts.size() - 1)(random));
                }
                out = keys.type(text);
                // Empty text may leave the latch in place, but any other text must consume it,
                // even text that sends no key.
                ASSERT_TRUE(text.empty() || keys.held().empty());
            }
            // Counts net presses per vk and scan pair. Every output item must be a Key, and a
            // count that goes negative means a release came before its press.
            std::map<std::pair<std::uint16_t, std::uint16_t>, int> down;
            for (const KeyOutput& item : out) {
                const Key* key = std::get_if<Key>(&item);
                ASSERT_NE(key, nullptr);
                int& count = down[{key->vk, key->scan}];
                count += key->up ? -1 : 1;
                ASSERT_GE(count, 0) << "a key-up before its key-down";
            }
            // Any count left above zero is a key that stays pressed after the output ends.
            for (const auto& [key, count] : down) {
                ASSERT_EQ(count, 0) << std::hex << key.first << " stays down";
            }
        }
    }
}

}  // namespace
}  // namespace kit
