/*
 * Converts one host's view choices to and from a JSON object through the settings_json readers;
 * the quality is stored as a number by SavedQuality.
 */
#include "kit/Store/HostView.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/Store/SavedQuality.hpp"
#include "kit/Store/SettingsJson.hpp"

namespace kit {

using namespace settings_json;

HostView::HostView(int displayIndex, Quality pictureQuality, bool fitToWindow)
    : display(displayIndex), quality(pictureQuality), fit(fitToWindow)
{}

HostView HostView::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        fail("views");
    }
    // A stored quality far outside 0...3 still reads: one beyond the range
    // of int counts as that end of it.
    const auto stored = readOr<std::int64_t>(object, "quality", 1, [](const auto& v, auto key) {
        return readInteger(v, INT64_MIN, INT64_MAX, key);
    });
    // Example: a stored 5000000000 becomes the largest int here, and qualityFrom then brings it
    // into range.
    const int number = static_cast<int>(std::clamp<std::int64_t>(
        stored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return {readOr(object, "display", 0, readInt), qualityFrom(SavedQuality::read(number, object)),
            readOr(object, "fit", true, readBool)};
}

nlohmann::json HostView::toJson() const
{
    // The quality is added by SavedQuality next to display and fit.
    nlohmann::json object = {{"display", display}, {"fit", fit}};
    SavedQuality::write(numberOf(quality), object);
    return object;
}

}  // namespace kit
