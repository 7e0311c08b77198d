/*
 * Parses change-log text: parse checks the UTF-8 and cuts the text at each line end that lineEndAt
 * finds, and addLine classifies every line by its prefix, dropping it, adding it or merging it.
 */
#include "app/core/ChangeLog.hpp"

#include <cstdint>

#include "kit/Util/TextCleaning.hpp"
#include "kit/Util/Utf8.hpp"

namespace app {
namespace {

// The length of the line-end character at `i`, or 0 when there is none. The
// text is valid UTF-8, so a multi-byte match is a whole character.
std::size_t lineEndAt(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // LF, VT, FF and CR are one byte each, so "\r\n" ends two lines, the second one empty.
    if (c >= 0x0A && c <= 0x0D) {
        return 1;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

std::string trimmedAfter(std::string_view raw, std::size_t prefix)
{
    return std::string(kit::trimSpace(raw.substr(prefix)));
}

void addLine(std::vector<ChangeLog::Line>& lines, std::string_view raw)
{
    using Kind = ChangeLog::LineKind;
    const std::string_view trimmed = kit::trimSpace(raw);
    // Prefixes are tested on the untrimmed line, so " - x" is not a new item; blank lines, such as
    // the empty one that CR LF leaves, are dropped here.
    if (raw.starts_with("# ") || trimmed.empty()) {
        return;
    }
    if (raw.starts_with("### ")) {
        lines.push_back({Kind::heading, trimmedAfter(raw, 4)});
    } else if (raw.starts_with("## ")) {
        lines.push_back({Kind::version, "Version " + trimmedAfter(raw, 3)});
    } else if (raw.starts_with("- ")) {
        lines.push_back({Kind::item, trimmedAfter(raw, 2)});
    } else if (raw.starts_with(' ') && !lines.empty() && lines.back().kind == Kind::item) {
        lines.back().text.append(" ").append(trimmed);
    } else {
        lines.push_back({Kind::text, std::string(trimmed)});
    }
}

}  // namespace

std::vector<ChangeLog::Line> ChangeLog::parse(std::string_view text)
{
    std::vector<Line> lines;
    if (!kit::isValidUtf8(
            kit::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        return lines;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t end = lineEndAt(text, i); end > 0) {
            addLine(lines, text.substr(start, i - start));
            i += end;
            start = i;
        } else {
            ++i;
        }
    }
    // The text after the last line end is a line too; when the text ends in a line end, that line
    // is empty and dropped.
    addLine(lines, text.substr(start));
    return lines;
}

}  // namespace app
