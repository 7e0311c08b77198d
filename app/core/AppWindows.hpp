#pragma once

#include <string_view>

// The application's windows: their roles, and the identifiers, titles and
// sizes that the shell, the test modes and the scripts that drive the program
// rely on. Sizes are in logical pixels.
namespace app::window {

// What a window is to the application; the shell tells the delegate of a
// closing window by its role.
enum class Role
{
    main,
    about,
    viewer,
};

// The main window (the list of computers). Closing it quits the application.
// Its identifier (its object name) marks it among the active windows that
// the connect flow's focus rule reads.
inline constexpr std::string_view kMainId = "main";
inline constexpr std::string_view kMainTitle = "Tollivane";
inline constexpr int kMainWidth = 680;
inline constexpr int kMainHeight = 580;
// Its smallest size, a 288-pixel tile at scale 2: its controls wrap and cut
// their texts to fit, and in a tile too short for them its content scrolls.
// A tiling window manager gives a window its tile whatever it asks for, and
// Qt's Wayland windows never take a size below their minimum, so a larger
// one left the window wider than its tile, its right part cut off; on
// Wayland it has none (MainWindow).
inline constexpr int kMainMinWidth = 144;
inline constexpr int kMainMinHeight = 144;

// The About window, sized by its content.
inline constexpr std::string_view kAboutId = "about";
inline constexpr std::string_view kAboutTitle = "About Tollivane";

// How every viewer window's title ends (an em dash, a space, the product):
// "Office PC \u2014 Tollivane". A view-only viewer adds " (view only)".
inline constexpr std::string_view kViewerTitleEnd = "\u2014 Tollivane";

}  // namespace app::window
