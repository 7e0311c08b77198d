#include "app/core/Viewer/State/PickerEntries.hpp"

#include "kit/Viewer/QualityPresets.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app::pickerEntries {

std::vector<PickerEntry> displays(const ViewerState& state)
{
    std::vector<PickerEntry> entries;
    for (auto& item : state.displayItems()) {
        const auto hint = item.id < 0 ? hints::viewer::kAllDisplays : hints::viewer::kOneDisplay;
        entries.push_back(PickerEntry{item.id, std::move(item.title), std::string(hint)});
    }
    return entries;
}

int shownDisplay(kit::RemoteSession& session)
{
    const auto& screen = session.screen().get();
    return screen ? static_cast<int>(screen->selected) : 0;
}

std::vector<PickerEntry> qualities()
{
    std::vector<PickerEntry> entries;
    for (const auto& preset : kit::quality_presets::kMenu) {
        entries.push_back(PickerEntry{kit::numberOf(preset.quality), std::string(preset.name),
                                      std::string(preset.hint)});
    }
    return entries;
}

}  // namespace app::pickerEntries
