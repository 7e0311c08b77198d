/*
 * Checks the pure helpers behind the About window: change-log lines become styled rows with their
 * spacing, an empty log becomes one placeholder row, and shown link addresses lose their leading
 * scheme.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/AboutContent.hpp"

namespace app {
namespace {

using Kind = ChangeLog::LineKind;
using Row = AboutContent::Row;

TEST(AboutContent, ChangeLogRowsFollowTheLineKinds)
{
    const std::vector<ChangeLog::Line> lines = {
        {Kind::version, "Version 1.2"},
        {Kind::heading, "Added"},
        {Kind::item, "Wake computers from the list, then connect when they are up"},
        {Kind::text, "Thanks to everyone who tried it."},
        {Kind::heading, "Older"},
        {Kind::version, "Version 1.1"},
    };
    // Versions use the section style, headings bold, and items and text the body style; an item
    // gains a bullet and two spaces and 10 in its last field.
    const std::vector<Row> expected = {
        {"Version 1.2", theme::kSection, 0, 0},
        {"Added", theme::kBold, 0, 0},
        {"\u2022  Wake computers from the list, then connect when they are up", theme::kBody, 0,
         10},
        {"Thanks to everyone who tried it.", theme::kBody, 0, 0},
        {"Older", theme::kBold, 0, 0},
        // Space above every version but the very first line, even after a heading.
        {"Version 1.1", theme::kSection, 10, 0},
    };
    EXPECT_EQ(AboutContent::changeLogRows(lines), expected);

    // A log that starts with a heading spaces its first version.
    const std::vector<Row> headed =
        AboutContent::changeLogRows({{Kind::heading, "Unreleased"}, {Kind::version, "Version 2"}});
    // ASSERT ends the test before headed[1] could be read from a shorter vector.
    ASSERT_EQ(headed.size(), 2U);
    EXPECT_EQ(headed[1].spaceAbove, 10);
}

TEST(AboutContent, ABuildWithoutAChangeLogSaysSo)
{
    EXPECT_EQ(AboutContent::changeLogRows({}),
              (std::vector<Row>{{"No changelog in this build.", theme::kBody, 0, 0}}));
}

TEST(AboutContent, LinksShowTheirAddressWithoutTheScheme)
{
    EXPECT_EQ(AboutContent::withoutScheme("https://tollivane.org/software/tollivane/"),
              "tollivane.org/software/tollivane/");
    EXPECT_EQ(AboutContent::withoutScheme("http://example.org"), "example.org");
    // Only a scheme at the very start is removed; the same text later in the address stays.
    EXPECT_EQ(AboutContent::withoutScheme("example.org/https://"), "example.org/https://");
    // rfind from position 0 can only match at the start, so this checks that the help text begins
    // with the prefix.
    EXPECT_EQ(AboutContent::supportHelp().rfind("Support Tollivane: https://", 0), 0U);
}

}  // namespace
}  // namespace app
