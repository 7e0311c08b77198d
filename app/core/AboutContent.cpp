/*
 * Builds the About window's derived texts. The support help joins a fixed prefix to the donation
 * page set at build time, and a link's label is its address with any leading scheme removed. Each
 * change-log line becomes a styled row with a font, the space above it and an indent.
 */
#include "app/core/AboutContent.hpp"

namespace app {
namespace {

constexpr int kVersionSpace = 10;
constexpr int kItemIndent = 10;
constexpr std::string_view kBullet = "\u2022  ";

}  // namespace

std::string_view AboutContent::donationPage() { return TOLLIVANE_DONATION_PAGE; }

std::string AboutContent::supportHelp()
{
    return std::string(kSupportHelpPrefix) + std::string(donationPage());
}

std::string_view AboutContent::withoutScheme(std::string_view address)
{
    for (const std::string_view scheme :
         {std::string_view("https://"), std::string_view("http://")}) {
        // substr clamps to the address's length, so an address shorter than the scheme compares
        // unequal rather than throwing.
        if (address.substr(0, scheme.size()) == scheme) {
            return address.substr(scheme.size());
        }
    }
    return address;
}

std::vector<AboutContent::Row> AboutContent::changeLogRows(
    const std::vector<ChangeLog::Line>& lines)
{
    std::vector<Row> rows;
    if (lines.empty()) {
        // The single fallback row takes Row's defaults: body font, no space and no indent.
        rows.push_back({std::string(kNoChangeLog)});
        return rows;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ChangeLog::Line& line = lines[i];
        switch (line.kind) {
            case ChangeLog::LineKind::version:
                // Only the first version line sits flush with the card's top; each later one gets
                // kVersionSpace (10) above it to separate releases.
                rows.push_back({line.text, theme::kSection, i == 0 ? 0 : kVersionSpace});
                break;
            case ChangeLog::LineKind::heading:
                rows.push_back({line.text, theme::kBold});
                break;
            case ChangeLog::LineKind::item:
                rows.push_back({std::string(kBullet) + line.text, theme::kBody, 0, kItemIndent});
                break;
            case ChangeLog::LineKind::text:
                rows.push_back({line.text});
                break;
        }
    }
    return rows;
}

}  // namespace app
