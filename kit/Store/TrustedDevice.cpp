/*
 * Converts a trusted viewer to and from a JSON object of id, name and added date. Reading fails on
 * a non-object or on any missing field.
 */
#include "kit/Store/TrustedDevice.hpp"

#include <nlohmann/json.hpp>

#include "kit/Store/SettingsJson.hpp"

namespace kit {

using namespace settings_json;

TrustedDevice TrustedDevice::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        fail("trusted");
    }
    TrustedDevice device;
    device.id = readRequired(object, "id", readString);
    device.name = readRequired(object, "name", readString);
    device.added = readRequired(object, "added", readDate);
    return device;
}

nlohmann::json TrustedDevice::toJson() const
{
    return {{"id", id}, {"name", name}, {"added", added}};
}

}  // namespace kit
