#include "kit/Store/HostView.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kit/Store/SavedQuality.hpp"
#include "kit/Store/SettingsJson.hpp"

namespace kit {

using namespace settings_json;

HostView::HostView(int displayIndex, int pictureQuality, bool fitToWindow)
    : display(displayIndex), quality(std::clamp(pictureQuality, 0, 3)), fit(fitToWindow)
{}

HostView HostView::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        fail("views");
    }
    // A stored quality far outside 0...3 still reads (and is clamped).
    const auto quality = readOr<std::int64_t>(object, "quality", 1, [](const auto& v, auto key) {
        return readInteger(v, INT64_MIN, INT64_MAX, key);
    });
    const int narrowed = static_cast<int>(std::clamp<std::int64_t>(quality, -1, 4));
    return {readOr(object, "display", 0, readInt), SavedQuality::read(narrowed, object),
            readOr(object, "fit", true, readBool)};
}

nlohmann::json HostView::toJson() const
{
    nlohmann::json object = {{"display", display}, {"fit", fit}};
    SavedQuality::write(quality, object);
    return object;
}

}  // namespace kit
