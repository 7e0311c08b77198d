#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The change log that the About window shows: the Markdown file CHANGELOG.md,
// read line by line into versions, headings, list items and plain text.
class ChangeLog
{
public:
    enum class LineKind
    {
        version,
        heading,
        item,
        text
    };

    struct Line
    {
        LineKind kind = LineKind::text;
        std::string text;

        bool operator==(const Line&) const = default;
    };

    // The lines of `text`, in the order of the file. A line ends at every
    // line-end character (LF, VT, FF, CR, NEL, LS, PS), so CR LF gives an
    // empty line, which is dropped like every blank one. Rules, first match
    // wins, prefixes tested on the line as it stands:
    //   "# "   the file's title: dropped;
    //   "### " a heading; "## " a version, shown as "Version " and the rest;
    //   "- "   an item;
    //   a leading space right after an item continues that item;
    //   anything else is a text line.
    // Texts are trimmed of white space. Nothing at all when `text` is not
    // valid UTF-8.
    static std::vector<Line> parse(std::string_view text);
};

}  // namespace app
