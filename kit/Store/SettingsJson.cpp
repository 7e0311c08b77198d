#include "kit/Store/SettingsJson.hpp"

#include <cmath>
#include <limits>

#include "kit/Util/TollivaneError.hpp"

namespace kit::settings_json {

void fail(std::string_view key)
{
    throw TollivaneError::protocolViolation("bad settings value " + std::string(key));
}

const nlohmann::json* find(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::string readString(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string()) {
        fail(key);
    }
    return value.get<std::string>();
}

bool readBool(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_boolean()) {
        fail(key);
    }
    return value.get<bool>();
}

std::int64_t readInteger(const nlohmann::json& value, std::int64_t min, std::int64_t max,
                         std::string_view key)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (max < 0 || n > static_cast<std::uint64_t>(max)) {
            fail(key);
        }
        const auto signedValue = static_cast<std::int64_t>(n);
        if (signedValue < min) {
            fail(key);
        }
        return signedValue;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < min || n > max) {
            fail(key);
        }
        return n;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bounds as doubles are exact for the ranges read here except
        // INT64_MAX, which rounds up to 2^63; "+ 1" then still rejects 2^63.
        if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(min) ||
            d >= static_cast<double>(max) + 1.0) {
            fail(key);
        }
        return static_cast<std::int64_t>(d);
    }
    fail(key);
}

int readInt(const nlohmann::json& value, std::string_view key)
{
    return static_cast<int>(
        readInteger(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), key));
}

double readDate(const nlohmann::json& value, std::string_view key)
{
    // A number too large for a double parses as infinity, which JSON cannot
    // write back: the file would not read again after the next save.
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        fail(key);
    }
    return value.get<double>();
}

}  // namespace kit::settings_json
