/*
 * Turns quality 3 into the file's pair of "quality" 0 and "slowConnection" true, and turns that
 * pair back into 3.
 */
#include "kit/Store/SavedQuality.hpp"

#include <nlohmann/json.hpp>

#include "kit/Store/Quality.hpp"

namespace kit {

int SavedQuality::read(int quality, const nlohmann::json& object)
{
    const auto it = object.find(kSlowConnectionKey);
    // Only a boolean true beside a stored 0 gives 3; "slowConnection": true beside quality 2 keeps
    // 2.
    if (it != object.end() && it->is_boolean() && it->get<bool>() &&
        quality == numberOf(Quality::speed)) {
        return numberOf(Quality::slowConnection);
    }
    return quality;
}

void SavedQuality::write(int quality, nlohmann::json& object)
{
    // For any other quality this writes only "quality" and leaves any existing "slowConnection"
    // member untouched.
    if (quality == numberOf(Quality::slowConnection)) {
        object[kSlowConnectionKey] = true;
        object["quality"] = numberOf(Quality::speed);
    } else {
        object["quality"] = quality;
    }
}

}  // namespace kit
