/*
 * Checks ChangeLog::parse, which turns change-log text into version, heading, item and text lines.
 * The marker at the start of each line picks its kind, and indented lines continue an item. Text
 * that is not valid UTF-8 gives no lines at all.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/ChangeLog.hpp"

namespace app {
namespace {

using Kind = ChangeLog::LineKind;
using Lines = std::vector<ChangeLog::Line>;

TEST(ChangeLog, ReadsVersionsHeadingsItemsAndText)
{
    // The "# " title and the blank line yield nothing. "## 1.4" gains the word Version, and the
    // indented line joins the item with one space.
    const std::string file =
        "# Changes\n"
        "\n"
        "## 1.4\n"
        "### Fixed\n"
        "- Crash on start\n"
        "  when offline\n"
        "Thanks!\n";
    EXPECT_EQ(ChangeLog::parse(file), (Lines{{Kind::version, "Version 1.4"},
                                             {Kind::heading, "Fixed"},
                                             {Kind::item, "Crash on start when offline"},
                                             {Kind::text, "Thanks!"}}));
}

TEST(ChangeLog, AppliesTheFirstRuleThatMatches)
{
    struct Case
    {
        const char* name;
        std::string text;
        Lines lines;
    };
    // Each case name states its rule; the first rule that matches a line decides its kind.
    // Trimming and line ends reach beyond ASCII. A continuation needs two spaces after an item, so
    // a tab or a missing item makes it text. Text that is not valid UTF-8 drops every line, even
    // the well-formed version line before it.
    const Case cases[] = {
        {"a number sign needs a space to be the title", "#Title", {{Kind::text, "#Title"}}},
        {"version and heading are not the title",
         "## 1.2\n### Fixed",
         {{Kind::version, "Version 1.2"}, {Kind::heading, "Fixed"}}},
        {"a version is trimmed", "##   2.0  ", {{Kind::version, "Version 2.0"}}},
        {"a line of spaces and tabs is dropped",
         "- a\n   \t \n- b",
         {{Kind::item, "a"}, {Kind::item, "b"}}},
        {"a continuation needs an item before it",
         "Intro\n  more\n### H\n  again",
         {{Kind::text, "Intro"},
          {Kind::text, "more"},
          {Kind::heading, "H"},
          {Kind::text, "again"}}},
        {"a nested marker continues the item",
         "- outer\n  - nested",
         {{Kind::item, "outer - nested"}}},
        {"a tab does not continue an item",
         "- item\n\tindented",
         {{Kind::item, "item"}, {Kind::text, "indented"}}},
        {"other bullets are text",
         "* star\n+ plus",
         {{Kind::text, "* star"}, {Kind::text, "+ plus"}}},
        {"CR LF, CR and the Unicode line ends all end lines",
         "- a\r\n- b\r- c\xC2\x85- d\xE2\x80\xA8- e\xE2\x80\xA9- f\v- g\f- h",
         {{Kind::item, "a"},
          {Kind::item, "b"},
          {Kind::item, "c"},
          {Kind::item, "d"},
          {Kind::item, "e"},
          {Kind::item, "f"},
          {Kind::item, "g"},
          {Kind::item, "h"}}},
        {"no-break and ideographic spaces are trimmed",
         "- \xC2\xA0wide\xE3\x80\x80",
         {{Kind::item, "wide"}}},
        {"characters beyond ASCII stay whole",
         "### \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x89",
         {{Kind::heading, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x89"}}},
        {"an empty file", "", {}},
        {"text that is not UTF-8", "## 1.0\n- caf\xE9", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an extra or a missing line fails as surely as a wrong
        // kind.
        EXPECT_EQ(ChangeLog::parse(c.text), c.lines);
    }
}

}  // namespace
}  // namespace app
