#pragma once

#include <string>
#include <vector>

namespace kit {
class RemoteSession;
}  // namespace kit

namespace app {

class ViewerState;

// One entry of a toolbar picker: the value it stands for (a display's index
// or DisplayItem::kAllDisplays; a quality's number), its title and its
// hover hint.
struct PickerEntry
{
    int id = 0;
    std::string title;
    std::string hint;

    bool operator==(const PickerEntry&) const = default;
};

// The entries of the toolbar's two pickers and what they select. Main thread
// only.
namespace pickerEntries {

// The display picker: the state's displayItems, "Show only this display." or
// the all-displays hint each; none before the first screen description.
std::vector<PickerEntry> displays(const ViewerState& state);
// The display the host shows: its screen's selected index read as a signed
// number (all 32 bits set: all displays), 0 before the first description.
int shownDisplay(kit::RemoteSession& session);
// The quality picker: the presets in menu order, named and hinted.
std::vector<PickerEntry> qualities();

}  // namespace pickerEntries
}  // namespace app
