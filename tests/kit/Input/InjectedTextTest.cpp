/*
 * Checks InjectedText, which decides whether a key event's characters are typed as text or left to
 * be sent as a key. The Decision table calls the static text() once per row and checks the result
 * along with how often the layout callback ran. The remaining tests drive an InjectedText instance
 * through keyDown and keyUp. They show that a posted key-up is swallowed once after its key-down
 * was typed, and that a dead key makes the next key-down go out as a key.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/InjectedText.hpp"

namespace kit {
namespace {

// Key codes given to InjectedText. Return, Tab and the left arrow are never typed, whatever
// characters come with them.
constexpr std::uint16_t kA = 0;
constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kTab = 48;
constexpr std::uint16_t kLeftArrow = 123;

// One row of the table: the inputs to text(), what the layout callback returns, and the expected
// outcome.
struct DecisionCase
{
    const char* name;
    std::uint16_t code;
    std::optional<std::string> characters;
    ModifierFlags modifiers;
    bool posted;
    bool afterDeadKey;
    std::optional<std::string> layout;  // what the key gives under the layout
    // Whether text() must return the characters unchanged rather than nullopt.
    bool typed;
    // Whether the layout callback must run exactly once rather than not at all.
    bool asksLayout;
};

TEST(InjectedText, Decision)
{
    const ModifierFlags none;
    // By the rows, the layout is only asked once the event is posted, carries no Control or
    // Command, does not follow a dead key, is not Return, Tab or an arrow, and has non-empty
    // characters with no control character, DEL or character from the function-key range. Text is
    // typed only when the layout's answer exists and differs from the characters.
    const std::vector<DecisionCase> cases = {
        {"posted, differs from the layout", kA, "\u00E4", none, true, false, "a", true, true},
        {"posted, differs, with Shift and Option",
         kA,
         "\u00C5",
         {Modifier::shift, Modifier::option},
         true,
         false,
         "A",
         true,
         true},
        {"posted, several characters", kA, "hello", none, true, false, "a", true, true},
        {"typed by the user", kA, "\u00E4", none, false, false, "a", false, false},
        {"posted, same as the layout", kA, "a", none, true, false, "a", false, true},
        {"posted with Control", kA, "\u00E4", {Modifier::control}, true, false, "a", false, false},
        {"posted with Command", kA, "\u00E4", {Modifier::command}, true, false, "a", false, false},
        {"posted Return", kReturn, "x", none, true, false, "\r", false, false},
        {"posted Tab", kTab, "x", none, true, false, "\t", false, false},
        {"posted arrow", kLeftArrow, "x", none, true, false, "\xEF\x9C\x82", false, false},
        {"posted, layout gives nothing", kA, "\u00E4", none, true, false, std::nullopt, false,
         true},
        {"right after a dead key", kA, "\u00E4", none, true, true, "a", false, false},
        {"no characters", kA, std::nullopt, none, true, false, "a", false, false},
        {"empty characters", kA, "", none, true, false, "a", false, false},
        {"a control character", kA, "a\x1B", none, true, false, "a", false, false},
        {"DEL", kA, "\x7F", none, true, false, "a", false, false},
        {"a function-key character", kA, "\xEF\x9C\x84", none, true, false, "a", false, false},
        {"the last function-key character", kA, "\xEF\xA3\xBF", none, true, false, "a", false,
         false},
        {"just past that range", kA, "\xEF\xA4\x80", none, true, false, "a", true, true},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting calls catches both a lookup that should not happen and a repeated one.
        int asked = 0;
        const auto layout = [&]() -> std::optional<std::string> {
            ++asked;
            return c.layout;
        };
        const auto result =
            InjectedText::text(c.code, c.characters, c.modifiers, c.posted, c.afterDeadKey, layout);
        // The result is either the given characters or nothing; text() never changes the
        // characters.
        EXPECT_EQ(result, c.typed ? c.characters : std::nullopt);
        EXPECT_EQ(asked, c.asksLayout ? 1 : 0);
    }
}

TEST(InjectedText, TypedKeysSwallowTheirPostedKeyUps)
{
    const auto layoutA = [] { return std::optional<std::string>("a"); };
    InjectedText injected;

    // A posted key whose characters differ from the layout is typed, and its code is marked as
    // typed.
    EXPECT_EQ(injected.keyDown(kA, "\u00E4", {}, true, layoutA), "\u00E4");
    EXPECT_TRUE(injected.isTyped(kA));
    EXPECT_FALSE(injected.keyUp(kA, false));  // a key-up of the user's own keyboard
    EXPECT_TRUE(injected.isTyped(kA));
    // The posted key-up of a typed key is swallowed, which clears the mark.
    EXPECT_TRUE(injected.keyUp(kA, true));
    EXPECT_FALSE(injected.keyUp(kA, true));  // only once

    // A key-down sent as a key forgets an earlier typed one of the same code.
    EXPECT_EQ(injected.keyDown(kA, "\u00E4", {}, true, layoutA), "\u00E4");
    // Matching the layout, this key-down goes out as a key, and the earlier typed mark for the
    // code is dropped.
    EXPECT_EQ(injected.keyDown(kA, "a", {}, true, layoutA), std::nullopt);
    EXPECT_FALSE(injected.keyUp(kA, true));
}

TEST(InjectedText, DeadKeySendsTheNextKeyDownAsAKey)
{
    const auto layoutE = [] { return std::optional<std::string>("e"); };
    InjectedText injected;

    // A posted key-down with empty characters counts as a dead key: nothing is typed and
    // afterDeadKey is set.
    EXPECT_EQ(injected.keyDown(kA, "", {}, true, layoutE), std::nullopt);
    EXPECT_TRUE(injected.afterDeadKey());
    // Two dead keys in a row keep the state.
    EXPECT_EQ(injected.keyDown(kA, "", {}, true, layoutE), std::nullopt);
    EXPECT_TRUE(injected.afterDeadKey());
    // The composed character is the layout's doing: sent as a key.
    EXPECT_EQ(injected.keyDown(kA, "\u00E9", {}, true, layoutE), std::nullopt);
    EXPECT_FALSE(injected.afterDeadKey());
    // Once the dead-key state is cleared, the same posted key-down is typed again.
    EXPECT_EQ(injected.keyDown(kA, "\u00E9", {}, true, layoutE), "\u00E9");

    // Characters absent (not empty) do not count as a dead key.
    EXPECT_EQ(injected.keyDown(kA, std::nullopt, {}, true, layoutE), std::nullopt);
    EXPECT_FALSE(injected.afterDeadKey());
}

}  // namespace
}  // namespace kit
