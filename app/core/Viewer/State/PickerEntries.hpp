#pragma once

#include <string>
#include <vector>

namespace kit {
class RemoteSession;
}  // namespace kit

namespace app {

// One entry of a toolbar picker: the value it stands for (a display's index
// in the screen's list, or kAllDisplays for all of them together; a
// quality's number), its title and its hover hint.
struct PickerEntry
{
    static constexpr int kAllDisplays = -1;

    int id = 0;
    std::string title;
    std::string hint;

    bool operator==(const PickerEntry&) const = default;
};

// The entries of the toolbar's two pickers and what they select. Main thread
// only.
namespace pickerEntries {

// The display picker: one entry per display of the session's screen
// ("Display 2: 1920×1080", " (main)" for the main one; "Show only this
// display."), then "All displays" when there are two or more; none before
// the first screen description.
std::vector<PickerEntry> displays(kit::RemoteSession& session);
// The display the host shows: its screen's selected index read as a signed
// number (all 32 bits set: all displays), 0 before the first description.
int shownDisplay(kit::RemoteSession& session);
// The quality picker: the presets in menu order, named and hinted.
std::vector<PickerEntry> qualities();

}  // namespace pickerEntries
}  // namespace app
