#pragma once

#include <nlohmann/json_fwd.hpp>

#include "kit/Store/Quality.hpp"

namespace kit {

// The display, picture quality and fit that the user chose for one host.
struct HostView
{
    int display = 0;
    Quality quality = Quality::balanced;
    bool fit = true;

    HostView() = default;
    HostView(int displayIndex, Quality pictureQuality, bool fitToWindow);

    // "display" defaults to 0, "quality" to 1 (read with "slowConnection";
    // any integer reads, qualityFrom keeps it in range), "fit" to true. Throws
    // TollivaneError::protocolViolation for a value of the wrong type.
    static HostView fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    friend bool operator==(const HostView&, const HostView&) = default;
};

}  // namespace kit
