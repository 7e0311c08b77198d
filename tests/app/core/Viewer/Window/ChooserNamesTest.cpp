#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ChooserNames.hpp"

namespace app {
namespace {

// What tells each name of a folder from the others: where it differs from
// the names most like it at its start and at its end (around where those
// cross, when its start is one name's and its end another's), stretched to
// whole words, never splitting a surrogate pair.
TEST(ChooserNames, EachNameIsToldApartByTheWordsWhereItDiffers)
{
    const struct
    {
        const char* what;
        std::vector<std::u16string> names;
        // The part of each name that tells it apart.
        std::vector<std::u16string> parts;
    } cases[] = {
        {"long names alike at their start and end",
         {u"Site survey of the riverside parcel, north field, with measured drawings.pdf",
          u"Site survey of the riverside parcel, south meadow, with measured drawings.pdf",
          u"Site survey of the riverside parcel, east bank, with measured drawings.pdf",
          u"notes.txt"},
         {u"north field", u"south meadow", u"east bank", u"notes.txt"}},
        {"a difference inside a word takes the word",
         {u"report 2023 final.pdf", u"report 2024 final.pdf", u"report 2024 draft.pdf"},
         {u"2023", u"2024 final", u"draft"}},
        {"names unlike from their start",
         {u"Planning.pdf", u"Photographs.zip"},
         {u"Planning.pdf", u"Photographs.zip"}},
        {"a name that begins another", {u"notes", u"notes.txt"}, {u"notes", u".txt"}},
        {"a name alone", {u"notes.txt"}, {u"notes.txt"}},
        {"a word longer than the reach keeps its cut",
         {u"aaaaaaaaaaaaaaaaaaaaab.txt", u"aaaaaaaaaaaaaaaaaaaaac.txt"},
         {u"b", u"c"}},
        {"a surrogate pair stays whole",
         {u"aaaaaaaaaaaaaaaaaaaa\U0001F600.png", u"aaaaaaaaaaaaaaaaaaaa\U0001F601.png"},
         {u"\U0001F600", u"\U0001F601"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<chooserNames::Part> parts = chooserNames::distinctParts(c.names);
        ASSERT_EQ(parts.size(), c.names.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(parts[i].begin, parts[i].end);
            EXPECT_EQ(c.names[i].substr(parts[i].begin, parts[i].end - parts[i].begin), c.parts[i]);
        }
    }
    EXPECT_TRUE(chooserNames::distinctParts({}).empty());
}

}  // namespace
}  // namespace app
