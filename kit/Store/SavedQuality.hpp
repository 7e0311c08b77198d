#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kit {

// The settings file keeps the slow-connection quality 3 as "quality": 0 with
// "slowConnection": true beside it, in the top-level object and in each view.
class SavedQuality
{
public:
    SavedQuality() = delete;

    static constexpr const char* kSlowConnectionKey = "slowConnection";

    // `quality` as read, adjusted by the "slowConnection" member of `object`:
    // 3 when that is true and `quality` is 0. A missing or unreadable
    // "slowConnection" leaves `quality` unchanged.
    static int read(int quality, const nlohmann::json& object);
    // Writes "quality" (and "slowConnection" for 3) into `object`.
    static void write(int quality, nlohmann::json& object);
};

}  // namespace kit
