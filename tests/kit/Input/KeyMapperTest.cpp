/*
 * Checks KeyMapper, which turns Mac key, modifier-flag, typed-text and pointer events into remote
 * key records (vk, scan, extended, up) or a ReleaseAll marker. The Scenarios test runs a fresh,
 * configured mapper through each scripted event list and compares every step's outputs exactly,
 * then checks isHolding. LockStateAndPackets covers the static helpers.
 * RemoteKeyboardStaysConsistent plays 400 random sessions of 60 events against a set modelling the
 * keys held on the remote side. It fails when a key-up has no matching key-down, or when isHolding
 * disagrees with that set.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/KeyTable.hpp"
#include "kit/Input/MacKey.hpp"

namespace kit {

// These PrintTo overloads let gtest print Key and ReleaseAll in failure messages. They sit in
// namespace kit so argument-dependent lookup finds them.
void PrintTo(const Key& key, std::ostream* os)
{
    *os << std::hex << key.vk << "/" << key.scan << (key.extended ? " E" : "")
        << (key.up ? " up" : " down");
}
void PrintTo(const ReleaseAll&, std::ostream* os) { *os << "releaseAll"; }

namespace {

using Mods = ModifierFlags;
// Modifier flag sets passed with events; the flags are the state after the event.
constexpr Mods kNone{};
constexpr Mods kCmd{Modifier::command};
constexpr Mods kOpt{Modifier::option};
constexpr Mods kCmdOpt{Modifier::command, Modifier::option};

// Mac key codes for the keys the scenarios press.
constexpr std::uint16_t kC = 8;
constexpr std::uint16_t kE = 14;
constexpr std::uint16_t kA = 0;
constexpr std::uint16_t kLeftArrow = 123;

// Expected records for those keys as {vk, scan, extended}; only the arrow is extended.
const WireKey kKeyC{0x43, 0x2E, false};
const WireKey kKeyA{0x41, 0x1E, false};
const WireKey kKeyE{0x45, 0x12, false};
const WireKey kArrowLeft{0x25, 0x4B, true};
const WireKey kSpaceKey{0x20, 0x39, false};

// dn and up give the down and up records for a key.
KeyOutput dn(const WireKey& key) { return key.message(false); }
KeyOutput up(const WireKey& key) { return key.message(true); }
// Typed text appears as records with vk 0xE7 and one UTF-16 code unit in the scan field, e.g. "é"
// gives dn(0xE9), up(0xE9).
KeyOutput dn(std::uint16_t unit) { return WireKey{0xE7, unit, false}.message(false); }
KeyOutput up(std::uint16_t unit) { return WireKey{0xE7, unit, false}.message(true); }
const KeyOutput kRelease = ReleaseAll{};

// One call on the mapper.
struct Event
{
    // Chooses which KeyMapper method apply calls.
    enum class Kind
    {
        key,
        modifier,
        plainAlt,  // an Option key that chooses no characters (a PC's Alt)
        type,
        pointer,
        releaseAll
    } kind;
    std::uint16_t code = 0;
    bool down = true;
    std::optional<std::string> characters;
    Mods modifiers;
    // Only read for releaseAll, as its tap argument.
    bool ctrlTap = false;
};

// Characters default to absent, which is not the same as the empty string a dead key gives.
Event keyDown(std::uint16_t code, Mods mods, std::optional<std::string> chars = std::nullopt)
{
    return {Event::Kind::key, code, true, std::move(chars), mods};
}
Event keyUp(std::uint16_t code, Mods mods) { return {Event::Kind::key, code, false, {}, mods}; }
// For modifier events only code and the resulting flags matter; down is ignored.
Event flags(std::uint16_t code, Mods mods) { return {Event::Kind::modifier, code, true, {}, mods}; }
Event plainAlt(std::uint16_t code, Mods mods)
{
    return {Event::Kind::plainAlt, code, true, {}, mods};
}
Event typeText(std::string text, Mods mods) { return {Event::Kind::type, 0, true, text, mods}; }
Event pointer(Mods mods) { return {Event::Kind::pointer, 0, true, {}, mods}; }
Event releaseAllKeys(bool tap) { return {Event::Kind::releaseAll, 0, true, {}, {}, tap}; }

// Feeds one event to the mapper and returns what it emitted, so steps can be compared with
// operator==.
std::vector<KeyOutput> apply(KeyMapper& mapper, const Event& e)
{
    switch (e.kind) {
        case Event::Kind::key:
            return mapper.key(e.code, e.down, e.characters, e.modifiers);
        case Event::Kind::modifier:
            return mapper.modifierChanged(e.code, e.modifiers);
        case Event::Kind::plainAlt:
            // Passing false marks the Option change as one that chooses no characters.
            return mapper.modifierChanged(e.code, e.modifiers, false);
        case Event::Kind::type:
            // Type events always carry text, so the dereference is only reached with a value.
            return mapper.type(*e.characters, e.modifiers);
        case Event::Kind::pointer:
            return mapper.pointerPressed(e.modifiers);
        case Event::Kind::releaseAll:
            return mapper.releaseAll(e.ctrlTap);
    }
    // Reached only if kind holds none of the listed values.
    return {};
}

// The defaults are the baseline; each named Settings in the tests changes a single field.
struct Settings
{
    bool commandSendsControl = true;
    bool forwardsShortcuts = false;
    bool typeCharacters = false;
};

// All three are set explicitly, so each scenario starts from the stated settings rather than from
// KeyMapper's own defaults.
void configure(KeyMapper& mapper, const Settings& s)
{
    mapper.setCommandSendsControl(s.commandSendsControl);
    mapper.setForwardsShortcuts(s.forwardsShortcuts);
    mapper.setTypeCharacters(s.typeCharacters);
}

struct Scenario
{
    const char* name;
    Settings settings;
    // Each event with the outputs it must give.
    std::vector<std::pair<Event, std::vector<KeyOutput>>> steps;
    // Expected isHolding after the last step; true only for scenarios that end with keys still
    // down on the remote side.
    bool holdingAfter = false;
};

TEST(KeyMapper, Scenarios)
{
    const Settings defaults;
    // Designated initializers leave the unnamed fields at their Settings defaults.
    const Settings forwarding{.forwardsShortcuts = true};
    const Settings typing{.typeCharacters = true};
    const Settings winKeys{.commandSendsControl = false};
    // The Left Ctrl down-up pair the mapper sends before releasing an Alt it had sent.
    const auto ctrlTap = std::vector<KeyOutput>{dn(KeyTable::kLeftCtrl), up(KeyTable::kLeftCtrl)};

    // The rows show these rules. With typing on, a pressed Option stays pending and sends nothing.
    // It only goes down when a key that types no text, a pointer press or Command needs it. An Alt
    // already sent is taken back after a Ctrl tap, or after a lone Ctrl down while Command is held
    // as Ctrl. A plain Alt goes down at once and is not taken back. Typed text goes out as 0xE7
    // pairs, one per UTF-16 unit, so a character outside the BMP gives two pairs.
    const std::vector<Scenario> scenarios = {
        {"command-C copies with Ctrl",
         defaults,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {keyDown(kC, kCmd, "c"), {dn(kKeyC)}},
          {keyUp(kC, kCmd), {up(kKeyC)}},
          {flags(MacKey::kCommand, kNone), {up(KeyTable::kLeftCtrl)}}}},
        {"without the swap Command is Windows and Control is Ctrl",
         winKeys,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftWin)}},
          {flags(MacKey::kControl, kCmd | Mods{Modifier::control}), {dn(KeyTable::kLeftCtrl)}},
          {flags(MacKey::kControl, kCmd), {up(KeyTable::kLeftCtrl)}},
          {flags(MacKey::kCommand, kNone), {up(KeyTable::kLeftWin)}}}},
        {"command-Tab becomes Alt-Tab when shortcuts are forwarded",
         forwarding,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {keyDown(MacKey::kTab, kCmd, "\t"),
           {up(KeyTable::kLeftCtrl), dn(KeyTable::kLeftAlt), dn(KeyTable::kTab)}},
          {keyUp(MacKey::kTab, kCmd), {up(KeyTable::kTab)}},
          {flags(MacKey::kCommand, kNone), {up(KeyTable::kLeftAlt)}}}},
        {"command-Tab stays Ctrl-Tab when shortcuts are kept",
         defaults,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {keyDown(MacKey::kTab, kCmd, "\t"), {dn(KeyTable::kTab)}}},
         true},
        {"both Command keys switched to Alt release Alt once",
         forwarding,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {flags(MacKey::kRightCommand, kCmd), {dn(KeyTable::kRightCtrl)}},
          {keyDown(MacKey::kTab, kCmd),
           {up(KeyTable::kLeftCtrl), dn(KeyTable::kLeftAlt), up(KeyTable::kRightCtrl),
            dn(KeyTable::kLeftAlt), dn(KeyTable::kTab)}},
          {keyUp(MacKey::kTab, kCmd), {up(KeyTable::kTab)}},
          {flags(MacKey::kCommand, kCmd), {}},
          {flags(MacKey::kRightCommand, kNone), {up(KeyTable::kLeftAlt)}}}},
        {"Option composing sends nothing, then the composed character",
         typing,
         {{flags(MacKey::kOption, kOpt), {}},
          {keyDown(kE, kOpt, ""), {}},
          {keyUp(kE, kOpt), {}},
          {flags(MacKey::kOption, kNone), {}},
          {keyDown(kE, kNone, "\u00E9"), {dn(0xE9), up(0xE9)}},
          {keyUp(kE, kNone), {}}}},
        {"a flushed Option is retracted when text is typed",
         typing,
         {{flags(MacKey::kOption, kOpt), {}},
          {keyDown(kLeftArrow, kOpt), {dn(KeyTable::kLeftAlt), dn(kArrowLeft)}},
          {keyUp(kLeftArrow, kOpt), {up(kArrowLeft)}},
          {keyDown(kA, kOpt, "\u00E5"),
           {dn(KeyTable::kLeftCtrl), up(KeyTable::kLeftCtrl), up(KeyTable::kLeftAlt), dn(0xE5),
            up(0xE5)}},
          // Pending again: a pointer press sends Alt down once more.
          {pointer(kOpt), {dn(KeyTable::kLeftAlt)}},
          {flags(MacKey::kOption, kNone), {up(KeyTable::kLeftAlt)}}}},
        {"typed text takes back an Alt already sent",
         defaults,
         {{flags(MacKey::kOption, kOpt), {dn(KeyTable::kLeftAlt)}},
          {typeText("\u00E9", kOpt),
           {ctrlTap[0], ctrlTap[1], up(KeyTable::kLeftAlt), dn(0xE9), up(0xE9)}},
          {flags(MacKey::kOption, kNone), {}}}},
        {"with typing on a plain Alt goes down at once and keeps its keys",
         typing,
         {{plainAlt(MacKey::kOption, kOpt), {dn(KeyTable::kLeftAlt)}},
          {keyDown(kA, kOpt, "a"), {dn(kKeyA)}},
          {keyUp(kA, kOpt), {up(kKeyA)}},
          // Typed text (a posted key) does not take it back.
          {typeText("\u00E9", kOpt), {dn(0xE9), up(0xE9)}},
          {plainAlt(MacKey::kOption, kNone), {up(KeyTable::kLeftAlt)}},
          {keyDown(kA, kNone, "a"), {dn(0x61), up(0x61)}}}},
        {"a plain Alt among a pending AltGr",
         typing,
         {{flags(MacKey::kRightOption, kOpt), {}},
          {plainAlt(MacKey::kOption, kOpt), {dn(KeyTable::kRightAlt), dn(KeyTable::kLeftAlt)}},
          {keyDown(kE, kOpt, "\u20AC"), {dn(kKeyE)}},
          {keyUp(kE, kOpt), {up(kKeyE)}},
          {releaseAllKeys(false), {kRelease}}}},
        {"an Option that was never sent is never released",
         typing,
         {{flags(MacKey::kOption, kOpt), {}},
          {flags(MacKey::kShift, kOpt | Mods{Modifier::shift}), {dn(KeyTable::kLeftShift)}},
          {flags(MacKey::kShift, kOpt), {up(KeyTable::kLeftShift)}},
          {flags(MacKey::kOption, kNone), {}}}},
        {"Command pressed while Option is pending sends the Option first",
         typing,
         {{flags(MacKey::kOption, kOpt), {}},
          {flags(MacKey::kCommand, kCmdOpt), {dn(KeyTable::kLeftAlt), dn(KeyTable::kLeftCtrl)}},
          {keyDown(kA, kCmdOpt, "a"), {dn(kKeyA)}}},
         true},
        {"an Alt release seen only in the flags comes after a Ctrl tap",
         defaults,
         {{flags(MacKey::kOption, kOpt), {dn(KeyTable::kLeftAlt)}},
          {keyDown(kA, kNone, "a"),
           {dn(KeyTable::kLeftCtrl), up(KeyTable::kLeftCtrl), up(KeyTable::kLeftAlt), dn(kKeyA)}},
          {keyUp(kA, kNone), {up(kKeyA)}}}},
        {"with Command held as Ctrl the tap is a Ctrl key-down alone",
         defaults,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {flags(MacKey::kOption, kCmdOpt), {dn(KeyTable::kLeftAlt)}},
          {keyDown(kA, kCmd, "a"), {dn(KeyTable::kLeftCtrl), up(KeyTable::kLeftAlt), dn(kKeyA)}},
          {keyUp(kA, kCmd), {up(kKeyA)}},
          {flags(MacKey::kCommand, kNone), {up(KeyTable::kLeftCtrl)}}}},
        {"Command and Option both gone at once release Ctrl only once",
         defaults,
         {{flags(MacKey::kCommand, kCmd), {dn(KeyTable::kLeftCtrl)}},
          {flags(MacKey::kOption, kCmdOpt), {dn(KeyTable::kLeftAlt)}},
          {pointer(kNone),
           {dn(KeyTable::kLeftCtrl), up(KeyTable::kLeftCtrl), up(KeyTable::kLeftAlt)}}}},
        {"every Caps Lock event taps Caps Lock",
         defaults,
         {{flags(MacKey::kCapsLock, Mods{Modifier::capsLock}),
           {dn(KeyTable::kCapsLock), up(KeyTable::kCapsLock)}},
          {flags(MacKey::kCapsLock, kNone), {dn(KeyTable::kCapsLock), up(KeyTable::kCapsLock)}}}},
        {"releaseAll with Alt held and the tap",
         defaults,
         {{flags(MacKey::kOption, kOpt), {dn(KeyTable::kLeftAlt)}},
          {releaseAllKeys(true), {ctrlTap[0], ctrlTap[1], kRelease}},
          {flags(MacKey::kOption, kNone), {}}}},
        {"releaseAll with Alt held and no tap",
         defaults,
         {{flags(MacKey::kOption, kOpt), {dn(KeyTable::kLeftAlt)}},
          {releaseAllKeys(false), {kRelease}}}},
        {"releaseAll with nothing held", defaults, {{releaseAllKeys(true), {kRelease}}}},
        {"a character outside the BMP types as two packets",
         typing,
         {{keyDown(kA, kNone, "\U0001F600"), {dn(0xD83D), up(0xD83D), dn(0xDE00), up(0xDE00)}},
          {keyUp(kA, kNone), {}}}},
        {"Space types as the key, control characters too",
         typing,
         {{keyDown(MacKey::kSpace, kNone, " "), {dn(kSpaceKey)}},
          {keyUp(MacKey::kSpace, kNone), {up(kSpaceKey)}},
          {keyDown(kA, kNone, "\x01"), {dn(kKeyA)}},
          {keyUp(kA, kNone), {up(kKeyA)}}}},
        {"typing is off for Command shortcuts and always-keys",
         typing,
         {{keyDown(kLeftArrow, kNone, "\xEF\x9C\x82"), {dn(kArrowLeft)}},
          {keyUp(kLeftArrow, kNone), {up(kArrowLeft)}}}},
        {"a key-up of a key never held and unknown codes send nothing",
         defaults,
         {{keyUp(kA, kNone), {}},
          {keyDown(MacKey::kFunction, kNone), {}},
          {flags(MacKey::kFunction, kNone), {}}}},
        {"a repeated key-down sends another key-down and one key-up",
         defaults,
         {{keyDown(kA, kNone, "a"), {dn(kKeyA)}},
          {keyDown(kA, kNone, "a"), {dn(kKeyA)}},
          {keyUp(kA, kNone), {up(kKeyA)}},
          {keyUp(kA, kNone), {}}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A fresh mapper per scenario keeps held or pending state from leaking between rows.
        KeyMapper mapper;
        configure(mapper, scenario.settings);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            // Names the failing step index in gtest's output.
            SCOPED_TRACE(testing::Message() << "step " << i);
            EXPECT_EQ(apply(mapper, scenario.steps[i].first), scenario.steps[i].second);
        }
        EXPECT_EQ(mapper.isHolding(), scenario.holdingAfter);
    }
}

TEST(KeyMapper, LockStateAndPackets)
{
    // Flag values for lock state on and off.
    EXPECT_EQ(KeyMapper::lockState(true).flags, 3);
    EXPECT_EQ(KeyMapper::lockState(false).flags, 2);
    EXPECT_TRUE(KeyMapper::packets("").empty());
    // An ill-formed byte is typed as U+FFFD rather than dropped.
    EXPECT_EQ(KeyMapper::packets("a\xFF"),
              (std::vector<KeyOutput>{dn(0x61), up(0x61), dn(0xFFFD), up(0xFFFD)}));
    // The number of always-keys is pinned, so adding or removing one makes this fail.
    EXPECT_EQ(KeyMapper::alwaysKeys().size(), 54u);
}

// Random keyboard sessions against a model of the remote keyboard: every
// key-up must release a key that is down there, and the mapper holds keys
// exactly while the remote computer has some down.
TEST(KeyMapper, RemoteKeyboardStaysConsistent)
{
    // A fixed seed makes every run play the same sessions, so a failure can be reproduced.
    std::mt19937 random(20261212);
    // Mac modifier key codes. The mapping below gives each one a flag, and codes not named there
    // fall through to Control.
    const std::vector<std::uint16_t> modifierCodes = {54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    // 63 is also in the modifier list, so key events on a modifier code are tried too.
    const std::vector<std::uint16_t> keyCodes = {0, 8, 14, 36, 48, 49, 50, 10, 123, 81, 63, 76};
    // Absent, empty, space, tab, an accented letter, a character outside the BMP and DEL: the edge
    // inputs the scenarios cover one at a time.
    const std::vector<std::optional<std::string>> texts = {
        std::nullopt, "", "a", " ", "\t", "\u00E9", "\U0001F600", "\x7F"};
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };

    for (int session = 0; session < 400; ++session) {
        SCOPED_TRACE(testing::Message() << "session " << session);
        KeyMapper mapper;
        // Elements of a braced initializer list are evaluated in order, so the three random draws
        // map to the three fields the same way on every run.
        configure(mapper, {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0});
        mapper.setISO(random() % 2 == 0);
        // Keys held on the remote side, identified by vk, scan and extended; the up bit is not
        // part of the identity.
        std::set<std::tuple<std::uint16_t, std::uint16_t, bool>> remoteDown;
        // The flags the next event will report; they persist across steps.
        Mods mods;

        auto check = [&](const std::vector<KeyOutput>& outputs) {
            for (const KeyOutput& output : outputs) {
                // ReleaseAll lifts everything the remote side holds.
                if (std::holds_alternative<ReleaseAll>(output)) {
                    remoteDown.clear();
                    continue;
                }
                const Key& k = std::get<Key>(output);
                const auto id = std::make_tuple(k.vk, k.scan, k.extended);
                if (k.up) {
                    // erase returns 1 only if the key was down. A key-up for a key never sent down
                    // fails here.
                    ASSERT_EQ(remoteDown.erase(id), 1u) << testing::PrintToString(k);
                } else {
                    // A set: a repeated key-down of a held key adds nothing, so only one key-up
                    // may follow.
                    remoteDown.insert(id);
                }
            }
            // A failing ASSERT inside the lambda only leaves the lambda; the
            // ASSERT_NO_FATAL_FAILURE wrappers below stop the test.
            ASSERT_EQ(mapper.isHolding(), !remoteDown.empty());
        };

        for (int step = 0; step < 60; ++step) {
            // Cases 0 and 1 both produce modifier events, giving them twice the weight of the
            // others.
            switch (random() % 6) {
                case 0:
                case 1: {
                    // A modifier key goes down or up, with flags to match.
                    const std::uint16_t code = pick(modifierCodes);
                    const Modifier flag = code == 54 || code == 55   ? Modifier::command
                                          : code == 56 || code == 60 ? Modifier::shift
                                          : code == 58 || code == 61 ? Modifier::option
                                          : code == 57               ? Modifier::capsLock
                                                                     : Modifier::control;
                    // The flag is set or cleared regardless of its current state, so repeated or
                    // redundant flag changes are exercised.
                    if (random() % 2 == 0) {
                        mods.insert(flag);
                    } else {
                        mods.remove(flag);
                    }
                    ASSERT_NO_FATAL_FAILURE(check(mapper.modifierChanged(code, mods)));
                    break;
                }
                case 2:
                    ASSERT_NO_FATAL_FAILURE(
                        check(mapper.key(pick(keyCodes), random() % 2 == 0, pick(texts), mods)));
                    break;
                case 3:
                    // Flags that changed without a modifier event (focus lost).
                    mods = Mods::fromRaw(random() % 32);
                    ASSERT_NO_FATAL_FAILURE(check(mapper.pointerPressed(mods)));
                    break;
                case 4:
                    // type needs a string, so an absent pick becomes "x".
                    ASSERT_NO_FATAL_FAILURE(check(mapper.type(pick(texts).value_or("x"), mods)));
                    break;
                case 5:
                    // Releasing in only one of eight such steps lets sessions build up held keys.
                    if (random() % 8 == 0) {
                        ASSERT_NO_FATAL_FAILURE(check(mapper.releaseAll(random() % 2 == 0)));
                    }
                    break;
            }
        }
        // Whatever the session left behind, releaseAll must end with the ReleaseAll marker and
        // leave nothing held.
        const std::vector<KeyOutput> last = mapper.releaseAll(true);
        ASSERT_FALSE(last.empty());
        EXPECT_TRUE(std::holds_alternative<ReleaseAll>(last.back()));
        EXPECT_FALSE(mapper.isHolding());
        // After releaseAll no Option is pending, so a pointer press with Option flags sends
        // nothing.
        EXPECT_EQ(mapper.pointerPressed(kOpt), std::vector<KeyOutput>{});
    }
}

}  // namespace
}  // namespace kit
