#include "kit/Store/SavedQuality.hpp"

#include <nlohmann/json.hpp>

namespace kit {

int SavedQuality::read(int quality, const nlohmann::json& object)
{
    const auto it = object.find(kSlowConnectionKey);
    if (it != object.end() && it->is_boolean() && it->get<bool>() && quality == 0) {
        return 3;
    }
    return quality;
}

void SavedQuality::write(int quality, nlohmann::json& object)
{
    if (quality == 3) {
        object[kSlowConnectionKey] = true;
        object["quality"] = 0;
    } else {
        object["quality"] = quality;
    }
}

}  // namespace kit
