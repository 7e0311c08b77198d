/*
 * Checks matchViewerShortcut, which picks the viewer's shortcut from a key code, the characters
 * that key typed and the held modifiers. It also checks the key labels shown for each shortcut.
 * The cases expect both Control and Command to be held, with other modifiers ignored. A single
 * Latin letter in the characters decides the shortcut; otherwise the physical key does.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/ViewerShortcut.hpp"

namespace kit {
namespace {

// Mac key codes of the physical keys, which decide whenever the characters are not exactly one
// Latin letter.
constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kKeyS = 1;
constexpr std::uint16_t kKeyF = 3;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint16_t kKeyQ = 12;

struct ShortcutCase
{
    const char* name;
    std::uint16_t code;
    // Optional so that a missing string and an empty one are tested separately; both fall back to
    // the key.
    std::optional<std::string> characters;
    ModifierFlags modifiers;
    std::optional<ViewerShortcut> expected;
};

TEST(ViewerShortcut, Match)
{
    const ModifierFlags ctrlCmd{Modifier::control, Modifier::command};
    const ModifierFlags all{Modifier::control, Modifier::command, Modifier::option, Modifier::shift,
                            Modifier::capsLock};
    // F typing q gives nothing, and A typing f gives full screen. Cyrillic, Greek, a digit or two
    // letters leave the key itself to decide.
    const std::vector<ShortcutCase> cases = {
        {"Control-Command-F", kKeyF, "f", ctrlCmd, ViewerShortcut::fullScreen},
        {"Control-Command-V", kKeyV, "v", ctrlCmd, ViewerShortcut::viewOnly},
        {"Control-Command-S", kKeyS, "s", ctrlCmd, ViewerShortcut::savePicture},
        {"other modifiers too", kKeyF, "f", all, ViewerShortcut::fullScreen},
        {"upper case", kKeyF, "F", ctrlCmd, ViewerShortcut::fullScreen},
        {"Command alone", kKeyF, "f", {Modifier::command}, std::nullopt},
        {"Control alone", kKeyF, "f", {Modifier::control}, std::nullopt},
        {"another Latin letter never falls back", kKeyF, "q", ctrlCmd, std::nullopt},
        {"Q", kKeyQ, "q", ctrlCmd, std::nullopt},
        {"the letter follows the layout (AZERTY-like)", kKeyA, "f", ctrlCmd,
         ViewerShortcut::fullScreen},
        {"Russian layout, S key", kKeyS, "\u044B", ctrlCmd, ViewerShortcut::savePicture},
        {"Russian layout, upper case", kKeyV, "\u041C", ctrlCmd, ViewerShortcut::viewOnly},
        {"Greek layout, F key", kKeyF, "\u03C6", ctrlCmd, ViewerShortcut::fullScreen},
        {"no characters", kKeyF, std::nullopt, ctrlCmd, ViewerShortcut::fullScreen},
        {"empty characters", kKeyS, "", ctrlCmd, ViewerShortcut::savePicture},
        {"two letters go by the key", kKeyV, "fs", ctrlCmd, ViewerShortcut::viewOnly},
        {"a digit goes by the key", kKeyA, "1", ctrlCmd, std::nullopt},
        // Lower-casing is full: the Kelvin sign becomes k, a Latin letter.
        {"Kelvin sign", kKeyF, "\u212A", ctrlCmd, std::nullopt},
        // Dotted capital I lower-cases to two scalars: not a single letter.
        {"dotted capital I", kKeyS, "\u0130", ctrlCmd, ViewerShortcut::savePicture},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchViewerShortcut(c.code, c.characters, c.modifiers), c.expected);
    }
}

// The keys shown for each shortcut are its binding's.
TEST(ViewerShortcut, TheShownKeysAreTheBindings)
{
    // The labels name Control and Command as Ctrl and Super.
    EXPECT_EQ(viewerShortcutKeys(ViewerShortcut::fullScreen), "Ctrl+Super+F");
    EXPECT_EQ(viewerShortcutKeys(ViewerShortcut::viewOnly), "Ctrl+Super+V");
    EXPECT_EQ(viewerShortcutKeys(ViewerShortcut::savePicture), "Ctrl+Super+S");
}

}  // namespace
}  // namespace kit
