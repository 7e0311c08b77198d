/*
 * Builds the viewer texts that embed a host name or a shortcut, joining fixed English fragments
 * around the name exactly as given, with no escaping. Each function only concatenates strings and
 * returns a new one; the fixed texts are constants in the header.
 */
#include "app/core/Viewer/ViewerTexts.hpp"

#include "kit/Input/ViewerShortcut.hpp"

#include "app/core/AppWindows.hpp"

namespace app::viewerTexts {

// title("pc", true) gives "pc (view only) " followed by window::kViewerTitleEnd.
std::string title(std::string_view host, bool viewOnly)
{
    std::string title(host);
    if (viewOnly) {
        title += " (view only)";
    }
    return title + " " + std::string(window::kViewerTitleEnd);
}

std::string disconnectedTitle(std::string_view host)
{
    return std::string(host) + " \u2014 disconnected";
}

// `number` is printed as given, so callers pass the one-based number.
std::string display(int number, int width, int height, bool main)
{
    std::string text = "Display " + std::to_string(number) + ": " + std::to_string(width) +
                       "\u00d7" + std::to_string(height);
    if (main) {
        text += " (main)";
    }
    return text;
}

std::string lockEntry(std::string_view host) { return "Lock " + std::string(host) + " (Win+L)"; }

std::string getFiles(std::string_view host)
{
    return "Get files from " + std::string(host) + "\u2026";
}

std::string sendFilesTo(std::string_view host) { return "Send files to " + std::string(host); }

std::string sendFolderTo(std::string_view host) { return "Send a folder to " + std::string(host); }

std::string lockQuestion(std::string_view host) { return "Lock " + std::string(host) + "?"; }

std::string connectionLost(std::string_view host)
{
    return "The connection to " + std::string(host) + " was lost.";
}

// The second line names the full-screen shortcut with the key names kit::viewerShortcutKeys
// returns.
std::array<std::string, 2> fullScreenHintLines()
{
    return {"Move the pointer to the top edge for the toolbar",
            std::string(kit::viewerShortcutKeys(kit::ViewerShortcut::fullScreen)) +
                " leaves full screen"};
}

// Joins the same two lines with " · ", so both forms always agree.
std::string fullScreenHint()
{
    const auto lines = fullScreenHintLines();
    return lines[0] + " \u00b7 " + lines[1];
}

// For host "pc": "The connection to pc was lost. Reconnecting…".
std::string lostReconnecting(std::string_view host)
{
    return connectionLost(host) + " " + std::string(kReconnecting);
}

std::string connectedAgain(std::string_view host)
{
    return "Connected to " + std::string(host) + " again.";
}

std::string notConnectedAgain(std::string_view host)
{
    return std::string(host) + " could not be connected to again.";
}

}  // namespace app::viewerTexts
