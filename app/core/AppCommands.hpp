#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace app {

// The application's menu commands: About, Settings, Connect to Address and
// Quit, with their texts and shortcuts. Shortcuts are written as Qt reads
// them ("Ctrl+Shift+K"); Ctrl takes the place of the Command key. None of the
// commands is ever disabled. Main thread only.
class AppCommands
{
public:
    struct Item
    {
        std::string_view title;
        std::string_view shortcut;  // empty for none
    };

    // The menus that hold the items: File holds Connect, Settings and Quit,
    // Help holds About.
    static constexpr std::string_view kFileMenu = "File";
    static constexpr std::string_view kHelpMenu = "Help";

    static constexpr Item kAbout{"About Tollivane", ""};
    static constexpr Item kSettings{"Settings\u2026", "Ctrl+,"};
    static constexpr Item kConnect{"Connect to Address\u2026", "Ctrl+Shift+K"};
    static constexpr Item kQuit{"Quit Tollivane", "Ctrl+Q"};

    // What the commands act on. `beginSettings` and `beginAddress` may be
    // empty: the command then only brings the main window forward.
    struct Target
    {
        // Opens the main window, or brings it forward.
        std::function<void()> showMain;
        // Opens the About window, or brings it forward.
        std::function<void()> showAbout;
        // Whether a dialog, prompt or alert of the main window is up.
        std::function<bool()> dialogOnShow;
        // Makes a draft of the current settings and shows the settings
        // dialog.
        std::function<void()> beginSettings;
        // Empties the address draft and shows the address dialog.
        std::function<void()> beginAddress;
        // Ends the application normally.
        std::function<void()> quit;
    };

    explicit AppCommands(Target target) : m_target(std::move(target)) {}

    // Opens the About window, even while a dialog of the main window is up.
    void about() const;
    // Brings the main window forward and, unless a dialog is up there, shows
    // the settings dialog.
    void settings() const;
    // Brings the main window forward and, unless a dialog is up there, shows
    // an empty address dialog.
    void connectToAddress() const;
    void quit() const;

private:
    Target m_target;
};

}  // namespace app
