#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The strict reading rules of the settings file, shared by its records: a
// value of the wrong type fails the whole reading; a key whose value is null
// counts as missing. Failures are TollivaneError::protocolViolation naming the
// key. Private to kit/Store.
namespace kit::settings_json {

[[noreturn]] void fail(std::string_view key);

// The member `key` of `object`, or null when it is missing or JSON null.
const nlohmann::json* find(const nlohmann::json& object, const char* key);

std::string readString(const nlohmann::json& value, std::string_view key);
bool readBool(const nlohmann::json& value, std::string_view key);
// An integral JSON number (1 and 1.0 alike, not 1.5) within min...max.
std::int64_t readInteger(const nlohmann::json& value, std::int64_t min, std::int64_t max,
                         std::string_view key);
int readInt(const nlohmann::json& value, std::string_view key);
// Any JSON number, as seconds since 2001.
double readDate(const nlohmann::json& value, std::string_view key);

// Reads `key` with `read` when present, else gives `fallback`.
template <class T, class Read>
T readOr(const nlohmann::json& object, const char* key, T fallback, Read read)
{
    const nlohmann::json* value = find(object, key);
    return value == nullptr ? fallback : static_cast<T>(read(*value, key));
}

// Reads `key` with `read`; a missing or null key fails.
template <class Read>
auto readRequired(const nlohmann::json& object, const char* key, Read read)
{
    const nlohmann::json* value = find(object, key);
    if (value == nullptr) {
        fail(key);
    }
    return read(*value, key);
}

}  // namespace kit::settings_json
