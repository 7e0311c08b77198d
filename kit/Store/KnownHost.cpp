/*
 * Keeps one remembered computer up to date and converts it to and from its JSON object in the
 * settings file. seenAgain compares each incoming field with the stored one and sets one change
 * flag, so the caller rewrites the settings only when something moved or a day passed. fromJson
 * and toJson use the same keys, and the two optional addresses appear only when they are set.
 */
#include "kit/Store/KnownHost.hpp"

#include <nlohmann/json.hpp>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Store/SettingsJson.hpp"

namespace kit {
namespace {

// Seconds in a day, the unit of lastSeen, so a sighting that brings nothing new is written at most
// about once a day.
constexpr double kOneDay = 86400;

// Sets `field` to `value` and says whether that changed it.
bool take(std::optional<std::string>& field, const std::string& value)
{
    // Comparing an optional with a string: an absent field never equals a value, so the first
    // address ever seen always counts as a change.
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

using namespace settings_json;

bool KnownHost::seenAgain(const Peer& peer, const std::optional<IPAddr>& broadcastAddress,
                          double now, bool connected)
{
    bool changed = false;
    if (peer.name != name) {
        name = peer.name;
        changed = true;
    }
    if (connected) {
        if (peer.hw && *peer.hw != hw) {
            hw = *peer.hw;
            changed = true;
        }
        const IPAddr& from = peer.address;
        const bool loopback = from.isV4() && (from.v4Value() >> 24) == 127;
        if (from.isV4() && NetPolicy::isLan(from) && !loopback) {
            // take is called first so its assignment always runs; writing `changed || take(...)`
            // would skip it once changed was already true.
            changed = take(address, from.description()) || changed;
            if (broadcastAddress) {
                changed = take(broadcast, broadcastAddress->description()) || changed;
            }
        }
    }
    // Example: lastSeen 1000 and now 90000 with nothing changed: 89000 > 86400, so lastSeen
    // becomes 90000 and the result is true.
    if (changed || now - lastSeen > kOneDay) {
        lastSeen = now;
        return true;
    }
    return false;
}

KnownHost KnownHost::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        fail("knownHosts");
    }
    KnownHost host;
    host.id = readOr(object, "id", std::string(), readString);
    host.name = readOr(object, "name", std::string(), readString);
    host.hw = readOr(object, "hw", std::string(), readString);
    // find treats "address": null like a missing key, so the optional stays empty.
    if (const auto* value = find(object, "address")) {
        host.address = readString(*value, "address");
    }
    if (const auto* value = find(object, "broadcast")) {
        host.broadcast = readString(*value, "broadcast");
    }
    host.lastSeen = readOr(object, "lastSeen", SettingsDate::kDistantPast, readDate);
    return host;
}

nlohmann::json KnownHost::toJson() const
{
    nlohmann::json object = {{"id", id}, {"name", name}, {"hw", hw}, {"lastSeen", lastSeen}};
    if (address) {
        object["address"] = *address;
    }
    if (broadcast) {
        object["broadcast"] = *broadcast;
    }
    return object;
}

}  // namespace kit
