#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What tells each name of a folder from the others, for a file chooser that
// must cut long names. Cut in their middle, names that share a long start
// and a long end ("Site survey of the riverside parcel, north field, with
// measured drawings.pdf", and the same with "south meadow") all read alike:
// "Site survey of the …asured drawings.pdf". What a person needs to tell
// them apart is where they differ, with enough of their start and end to
// know them. Names are UTF-16, as the chooser holds them; positions count
// its code units and never split a pair of surrogates.
namespace app::chooserNames {

struct Part
{
    // How many of the name's first and last code units another name of the
    // folder shares: the most that any one other name does.
    std::size_t sharedStart = 0;
    std::size_t sharedEnd = 0;
    // The words in which it differs from every other name: from where it
    // first differs from the name most like its start to where it last
    // differs from the name most like its end, or, where those cross (its
    // start shared with one name and its end with another), the code units
    // around the crossing. A difference inside a word takes the word (a
    // word is bounded by a space or an ASCII sign, and stretches at most
    // kWordReach code units), so that "2023" shows whole beside "2024".
    std::size_t begin = 0;
    std::size_t end = 0;
};

inline constexpr std::size_t kWordReach = 16;

// The part of each of `names` (those of one folder) that tells it from the
// others, in order.
std::vector<Part> distinctParts(const std::vector<std::u16string>& names);

}  // namespace app::chooserNames
