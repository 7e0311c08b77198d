/*
 * Builds the toolbar pickers' entries from the session's current screen description and the
 * quality presets. Each display entry's id is the monitor's list index, while its title numbers it
 * from one.
 */
#include "app/core/Viewer/State/PickerEntries.hpp"

#include "kit/Viewer/QualityPresets.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/ViewerTexts.hpp"

namespace app::pickerEntries {

std::vector<PickerEntry> displays(kit::RemoteSession& session)
{
    std::vector<PickerEntry> entries;
    const auto& screen = session.screen().get();
    // Before the first screen description the picker is empty.
    if (!screen) {
        return entries;
    }
    const auto& monitors = screen->monitors;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const auto& monitor = monitors[index];
        entries.push_back(PickerEntry{
            static_cast<int>(index),
            viewerTexts::display(static_cast<int>(index) + 1, monitor.width, monitor.height,
                                 monitor.primary),
            std::string(hints::viewer::kOneDisplay),
        });
    }
    // A single monitor gets no combined entry. With two monitors the list has three entries, the
    // last with id -1.
    if (monitors.size() >= 2) {
        entries.push_back(PickerEntry{PickerEntry::kAllDisplays,
                                      std::string(viewerTexts::kAllDisplays),
                                      std::string(hints::viewer::kAllDisplays)});
    }
    return entries;
}

int shownDisplay(kit::RemoteSession& session)
{
    const auto& screen = session.screen().get();
    // Casting to int makes an all-bits-set selection equal PickerEntry::kAllDisplays.
    return screen ? static_cast<int>(screen->selected) : 0;
}

std::vector<PickerEntry> qualities()
{
    std::vector<PickerEntry> entries;
    // The ids are the presets' numbers, in kMenu order.
    for (const auto& preset : kit::quality_presets::kMenu) {
        entries.push_back(PickerEntry{kit::numberOf(preset.quality), std::string(preset.name),
                                      std::string(preset.hint)});
    }
    return entries;
}

}  // namespace app::pickerEntries
