#pragma once

#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "app/core/Main/MainHints.hpp"
#include "app/core/Settings/SettingsHints.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app::hints {

// The hover hints of the user interface: one sentence for almost every
// button, menu item, toggle and text field, shown as its tool tip when the
// pointer rests on it. Views quote them and never write them inline: the
// main window's from app/core/Main/MainHints.hpp, the settings dialog's from
// app/core/Settings/SettingsHints.hpp, the viewer window's with the rest of
// its wording from app/core/Viewer/ViewerTexts.hpp (its quality texts are
// the quality presets' own). Here is every hint by its key. Constant texts,
// readable from any thread.

// How long the pointer rests on a control before its hint shows.
inline constexpr int kDelayMs = 5000;

// One hint under its key: the area, a full stop and the member's name with
// its first letter capitalised ("Main.ConnectToAddress").
struct Hint
{
    std::string_view key;
    std::string_view text;
};

// Every hint, area by area in the order above.
extern const std::array<Hint, 64> kAll;

// The hints by key, made on first use.
const std::map<std::string_view, std::string_view>& all();

// The hint of a key, or nothing for an unknown key.
std::optional<std::string_view> find(std::string_view key);

}  // namespace app::hints
