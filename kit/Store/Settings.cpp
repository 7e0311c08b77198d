/*
 * Reads and writes Settings as the JSON object of the settings file. fromJson starts from the
 * constructor's defaults and replaces each field that is present through the settings_json
 * readers, so any value of the wrong type fails the whole reading. It then cleans the remembered
 * computers and the views. toJson writes every field back, leaving out only an absent password
 * salt, and decode and encode wrap the two with text parsing and pretty printing.
 */
#include "kit/Store/Settings.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/Net/HardwareAddress.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/SavedQuality.hpp"
#include "kit/Store/SettingsJson.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

using namespace settings_json;

// The length limit passed to NetPolicy::cleanName for the names of remembered computers.
constexpr std::size_t kMaxHostName = 64;

// Rejects anything but an array, then reads each element with `read`; one element that fails
// throws, which fails the whole array.
template <class T, class Read>
std::vector<T> readArray(const nlohmann::json& value, std::string_view key, Read read)
{
    if (!value.is_array()) {
        fail(key);
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        out.push_back(read(element, key));
    }
    return out;
}

// Every member value must be a string; the member names become the map's keys.
std::map<std::string, std::string> readTextMap(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_object()) {
        fail(key);
    }
    std::map<std::string, std::string> out;
    for (const auto& [name, text] : value.items()) {
        out.emplace(name, readString(text, key));
    }
    return out;
}

// Each element must be an integer from 0 to 255; for example [0, 255, 1.0] reads as three bytes,
// while 256 or 1.5 fails the reading.
Bytes readSalt(const nlohmann::json& value, std::string_view key)
{
    return readArray<std::uint8_t>(value, key, [](const nlohmann::json& v, std::string_view k) {
        return static_cast<std::uint8_t>(readInteger(v, 0, 255, k));
    });
}

std::vector<std::string> readTextArray(const nlohmann::json& value, std::string_view key)
{
    return readArray<std::string>(value, key, readString);
}

// Only an IPv4 address text survives.
std::optional<std::string> ipv4Only(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // Text that parses as IPv6, or does not parse at all, becomes absent; for example "::1" and
    // "router" are both dropped.
    const auto address = IPAddr::parse(*text);
    if (!address || !address->isV4()) {
        return std::nullopt;
    }
    return text;
}

// Every view is read (one that cannot be read fails the whole reading); null
// views and those keyed by anything but a device id are then dropped.
std::map<std::string, HostView> readViews(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_object()) {
        fail(key);
    }
    std::map<std::string, HostView> views;
    for (const auto& [id, view] : value.items()) {
        if (view.is_null()) {
            continue;
        }
        // The view is read before its key is checked, so a malformed view fails the reading even
        // when it sits under a key that would be dropped.
        HostView read = HostView::fromJson(view);
        if (proto::isValidDeviceId(id)) {
            views.emplace(id, read);
        }
    }
    return views;
}

std::vector<KnownHost> readKnownHosts(const nlohmann::json& value, std::string_view key)
{
    // Every element must read first, so one malformed entry throws before any filtering happens.
    const auto all = readArray<KnownHost>(
        value, key,
        [](const nlohmann::json& v, std::string_view) { return KnownHost::fromJson(v); });
    std::vector<KnownHost> kept;
    // Each host is taken by copy so it can be cleaned and then moved into kept.
    for (KnownHost host : all) {
        if (!proto::isValidDeviceId(host.id)) {
            continue;
        }
        // Entries whose hardware address does not normalize are dropped; the entries that are kept
        // store the normalized form.
        auto hw = HardwareAddress::normalize(host.hw);
        if (!hw) {
            continue;
        }
        host.hw = std::move(*hw);
        host.name = NetPolicy::cleanName(host.name, kMaxHostName, "Unknown");
        host.address = ipv4Only(host.address);
        host.broadcast = ipv4Only(host.broadcast);

        // The linear search keeps first-seen order; between duplicates the later lastSeen wins and
        // a tie keeps the earlier entry. Example: A with lastSeen 5, then an entry with the same
        // id and lastSeen 9: the second one's data lands in A's slot.
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const KnownHost& k) { return k.id == host.id; });
        if (same == kept.end()) {
            kept.push_back(std::move(host));
        } else if (host.lastSeen > same->lastSeen) {
            // The later entry takes the first one's place in the list.
            *same = std::move(host);
        }
    }
    return kept;
}

}  // namespace

Settings::Settings(std::string id, std::string name)
    : deviceId(std::move(id)), displayName(std::move(name))
{}

Settings Settings::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        fail("settings");
    }
    // Both required keys are read before any other key, so a missing or null one fails the reading
    // at once.
    Settings s(readRequired(object, "deviceId", readString),
               readRequired(object, "displayName", readString));
    // Each readOr gets the field's own default as its fallback, so the member initialisers are the
    // only place that defines the defaults.
    s.allowIncoming = readOr(object, "allowIncoming", s.allowIncoming, readBool);
    s.askPermission = readOr(object, "askPermission", s.askPermission, readBool);
    if (const auto* salt = find(object, "passwordSalt")) {
        s.passwordSalt = readSalt(*salt, "passwordSalt");
    }
    if (const auto* trusted = find(object, "trusted")) {
        s.trusted = readArray<TrustedDevice>(
            *trusted, "trusted",
            [](const nlohmann::json& v, std::string_view) { return TrustedDevice::fromJson(v); });
    }
    s.controlActsAsCommand =
        readOr(object, "controlActsAsCommand", s.controlActsAsCommand, readBool);
    s.pinnedHosts = readOr(object, "pinnedHosts", s.pinnedHosts, readTextMap);
    s.manualHosts = readOr(object, "manualHosts", s.manualHosts, readTextArray);
    s.findTailscalePeers = readOr(object, "findTailscalePeers", s.findTailscalePeers, readBool);
    s.peerNames = readOr(object, "peerNames", s.peerNames, readTextMap);
    s.favourites = readOr(object, "favourites", s.favourites, readTextArray);
    s.knownHosts = readOr(object, "knownHosts", s.knownHosts, readKnownHosts);
    // The stored integer is read without range limits, as any int; SavedQuality then turns
    // "quality" 0 beside "slowConnection" true into 3.
    s.quality = SavedQuality::read(readOr(object, "quality", 1, readInt), object);
    s.views = readOr(object, "views", s.views, readViews);
    s.commandSendsControl = readOr(object, "commandSendsControl", s.commandSendsControl, readBool);
    s.fitToWindow = readOr(object, "fitToWindow", s.fitToWindow, readBool);
    s.smoothScaling = readOr(object, "smoothScaling", s.smoothScaling, readBool);
    s.captureSystemKeys = readOr(object, "captureSystemKeys", s.captureSystemKeys, readBool);
    s.typeCharacters = readOr(object, "typeCharacters", s.typeCharacters, readBool);
    s.showTooltips = readOr(object, "showTooltips", s.showTooltips, readBool);
    s.shareClipboard = readOr(object, "shareClipboard", s.shareClipboard, readBool);
    s.allowFileTransfer = readOr(object, "allowFileTransfer", s.allowFileTransfer, readBool);
    return s;
}

nlohmann::json Settings::toJson() const
{
    // An explicit object, so the result is a JSON object even before any member is added.
    nlohmann::json object = nlohmann::json::object();
    object["deviceId"] = deviceId;
    object["displayName"] = displayName;
    object["allowIncoming"] = allowIncoming;
    object["askPermission"] = askPermission;
    // An absent salt writes no key, and fromJson then leaves it absent, so absence survives a
    // round trip.
    if (passwordSalt) {
        object["passwordSalt"] = *passwordSalt;
    }
    // The arrays are written even when empty, so these keys are always present in the file.
    object["trusted"] = nlohmann::json::array();
    for (const auto& device : trusted) {
        object["trusted"].push_back(device.toJson());
    }
    object["controlActsAsCommand"] = controlActsAsCommand;
    object["pinnedHosts"] = pinnedHosts;
    object["manualHosts"] = manualHosts;
    object["findTailscalePeers"] = findTailscalePeers;
    object["peerNames"] = peerNames;
    object["favourites"] = favourites;
    object["knownHosts"] = nlohmann::json::array();
    for (const auto& host : knownHosts) {
        object["knownHosts"].push_back(host.toJson());
    }
    // Goes through SavedQuality so that 3 is written as "quality" 0 plus "slowConnection" true.
    SavedQuality::write(quality, object);
    object["views"] = nlohmann::json::object();
    for (const auto& [id, view] : views) {
        object["views"][id] = view.toJson();
    }
    object["commandSendsControl"] = commandSendsControl;
    object["fitToWindow"] = fitToWindow;
    object["smoothScaling"] = smoothScaling;
    object["captureSystemKeys"] = captureSystemKeys;
    object["typeCharacters"] = typeCharacters;
    object["showTooltips"] = showTooltips;
    object["shareClipboard"] = shareClipboard;
    object["allowFileTransfer"] = allowFileTransfer;
    return object;
}

Settings Settings::decode(std::string_view text)
{
    // The non-throwing parse: with exceptions off, bad text gives a discarded value, which is
    // turned here into a protocolViolation.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded()) {
        throw TollivaneError::protocolViolation("settings are not JSON");
    }
    return fromJson(object);
}

// dump(2, ' ', false, replace) indents by two spaces, escapes nothing to ASCII and puts U+FFFD in
// place of invalid UTF-8 instead of throwing; a final newline is added.
std::string Settings::encode() const
{
    // nlohmann::json keeps object members sorted by key.
    return toJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace kit
