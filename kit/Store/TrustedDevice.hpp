#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kit {

// A viewer that this computer, as a host, trusts.
struct TrustedDevice
{
    std::string id;
    std::string name;
    double added = 0;  // SettingsDate seconds

    // "id", "name" and "added" are all required. Throws
    // TollivaneError::protocolViolation.
    static TrustedDevice fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    friend bool operator==(const TrustedDevice&, const TrustedDevice&) = default;
};

}  // namespace kit
