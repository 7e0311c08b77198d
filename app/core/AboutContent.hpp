#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/ChangeLog.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

// What the About window shows, apart from the update-check line: its texts,
// the two web pages it links to, and how each line of the change log is set.
class AboutContent
{
public:
    AboutContent() = delete;

    static constexpr std::string_view kDescription =
        "Remote desktop for the computers on your network. No cloud, no accounts, nothing to "
        "install.";
    static constexpr std::string_view kWhatsNew = "What's new";
    static constexpr std::string_view kNoChangeLog = "No changelog in this build.";
    static constexpr std::string_view kClose = "Close";
    // The support button: a hot beverage, two spaces, an invitation.
    static constexpr std::string_view kSupport = "\u2615  Buy me a coffee";
    static constexpr std::string_view kSupportHelpPrefix = "Support Tollivane: ";

    // The page of the outside donation service, fixed when the program is
    // built.
    static std::string_view donationPage();
    // The support button's hover help: kSupportHelpPrefix and the page.
    static std::string supportHelp();

    // A web address as a link shows it: without its "https://" or "http://".
    static std::string_view withoutScheme(std::string_view address);

    // One line of the change log as the window sets it; every row wraps
    // within the card's width.
    struct Row
    {
        std::string text;
        FontSpec font = theme::kBody;
        // Extra space above the row and the indent of all its lines, in
        // logical pixels.
        int spaceAbove = 0;
        int indent = 0;

        bool operator==(const Row&) const = default;
    };

    // The rows of the change-log card: one per line, in order; a build
    // without a change log gets the one line kNoChangeLog.
    static std::vector<Row> changeLogRows(const std::vector<ChangeLog::Line>& lines);
};

}  // namespace app
