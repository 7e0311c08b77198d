#include "kit/Discovery/Beacon.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "kit/Net/HardwareAddress.hpp"
#include "kit/Util/Utf16.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

using Json = nlohmann::json;

// The longest start of `text` (UTF-8, ill-formed sequences repaired) that
// holds at most `max` UTF-16 code units and ends on a character boundary.
std::string cutToUtf16(std::string_view text, std::size_t max)
{
    std::u16string units = toUtf16(text);
    if (units.size() > max) {
        units.resize(max);
        // A pair cut in half loses its first half too.
        if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) {
            units.pop_back();
        }
    }
    return fromUtf16(units);
}

// Each reader leaves `out` alone when the key is missing and says whether
// the value present is of the accepted type.
const Json* find(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readText(const Json& object, const char* key, std::string& out)
{
    const Json* value = find(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!value->is_string()) {
        return false;
    }
    out = value->get<std::string>();
    return true;
}

// A number written with a fraction or an exponent is a float to the parser,
// and so refused even when its value is whole.
bool readInteger(const Json& object, const char* key, std::int32_t& out)
{
    const Json* value = find(object, key);
    if (value == nullptr) {
        return true;
    }
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(kMax)) {
            return false;
        }
        out = static_cast<std::int32_t>(n);
        return true;
    }
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n < kMin || n > kMax) {
            return false;
        }
        out = static_cast<std::int32_t>(n);
        return true;
    }
    return false;
}

bool readFlag(const Json& object, const char* key, bool& out)
{
    const Json* value = find(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!value->is_boolean()) {
        return false;
    }
    out = value->get<bool>();
    return true;
}

}  // namespace

Bytes Beacon::json() const
{
    nlohmann::ordered_json object;
    object["M"] = magic;
    object["V"] = version;
    object["T"] = kind;
    object["Id"] = id;
    object["Name"] = cutToUtf16(name, kMaxName);
    object["User"] = cutToUtf16(user, kMaxUser);
    object["Port"] = port;
    object["Inc"] = acceptsIncoming;
    object["Pw"] = hasPassword;
    object["Ask"] = asksPermission;
    if (hw) {
        object["Hw"] = *hw;
    }
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

std::optional<Beacon> Beacon::parse(ByteView datagram)
{
    const Json root = Json::parse(datagram.begin(), datagram.end(), nullptr, false);
    if (!root.is_object()) {
        return std::nullopt;  // also what the parser gives for malformed JSON
    }
    Beacon beacon;
    const bool typed =
        readText(root, "M", beacon.magic) && readInteger(root, "V", beacon.version) &&
        readText(root, "T", beacon.kind) && readText(root, "Id", beacon.id) &&
        readText(root, "Name", beacon.name) && readText(root, "User", beacon.user) &&
        readInteger(root, "Port", beacon.port) && readFlag(root, "Inc", beacon.acceptsIncoming) &&
        readFlag(root, "Pw", beacon.hasPassword) && readFlag(root, "Ask", beacon.asksPermission);
    if (!typed) {
        return std::nullopt;
    }
    if (const Json* hw = find(root, "Hw"); hw != nullptr && !hw->is_null()) {
        if (!hw->is_string()) {
            return std::nullopt;
        }
        beacon.hw = HardwareAddress::normalize(hw->get_ref<const std::string&>());
    }
    return beacon;
}

std::optional<Beacon> Beacon::accept(ByteView datagram, std::string_view ownId)
{
    if (datagram.size() > kMaxDatagram) {
        return std::nullopt;
    }
    auto beacon = parse(datagram);
    if (!beacon || beacon->magic != kMagic || !proto::isValidDeviceId(beacon->id) ||
        beacon->id == ownId) {
        return std::nullopt;
    }
    return beacon;
}

std::uint16_t Beacon::tcpPort() const
{
    return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : proto::kTcpPort;
}

}  // namespace kit
