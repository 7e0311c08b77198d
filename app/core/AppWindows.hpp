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
inline constexpr int kMainMinWidth = 520;
inline constexpr int kMainMinHeight = 460;

// The About window, sized by its content.
inline constexpr std::string_view kAboutId = "about";
inline constexpr std::string_view kAboutTitle = "About Tollivane";

// How every viewer window's title ends (an em dash, a space, the product):
// "Office PC \u2014 Tollivane". A view-only viewer adds " (view only)".
inline constexpr std::string_view kViewerTitleEnd = "\u2014 Tollivane";

}  // namespace app::window
