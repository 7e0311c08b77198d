#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kit {

// The display, picture quality and fit that the user chose for one host.
struct HostView
{
    int display = 0;
    int quality = 1;  // 0 speed, 1 balanced, 2 best, 3 slow connection
    bool fit = true;

    HostView() = default;
    // Keeps `quality` within 0...3.
    HostView(int displayIndex, int pictureQuality, bool fitToWindow);

    // "display" defaults to 0, "quality" to 1 (read with "slowConnection",
    // then kept within 0...3), "fit" to true. Throws
    // TollivaneError::protocolViolation for a value of the wrong type.
    static HostView fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    friend bool operator==(const HostView&, const HostView&) = default;
};

}  // namespace kit
