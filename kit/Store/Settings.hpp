#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/Store/HostView.hpp"
#include "kit/Store/KnownHost.hpp"
#include "kit/Store/TrustedDevice.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// Everything one user keeps on one computer apart from secrets: this device's
// name, the host-side policy, the viewer preferences and what is remembered
// about other computers. A plain value; the settings store keeps the current
// copy and reads and writes it as the JSON object of "settings.json", whose
// keys are the field names.
struct Settings
{
    Settings(std::string id, std::string name);

    std::string deviceId;     // required in the file
    std::string displayName;  // required in the file
    bool allowIncoming = true;
    bool askPermission = true;
    std::optional<Bytes> passwordSalt;  // absent while no password is set
    std::vector<TrustedDevice> trusted;
    bool controlActsAsCommand = true;
    std::map<std::string, std::string> pinnedHosts;  // host id -> pinned identity
    std::vector<std::string> manualHosts;
    bool findTailscalePeers = true;
    std::map<std::string, std::string> peerNames;  // host id -> the user's name for it
    std::vector<std::string> favourites;
    std::vector<KnownHost> knownHosts;
    // The default quality as stored, not kept in range (qualityFrom reads it).
    int quality = 1;
    std::map<std::string, HostView> views;  // host id -> view
    // Off unless the file turns it on: on a PC keyboard Ctrl is Ctrl.
    bool commandSendsControl = false;
    bool fitToWindow = true;
    bool smoothScaling = true;
    bool captureSystemKeys = true;
    bool typeCharacters = false;
    bool showTooltips = true;
    bool shareClipboard = true;
    bool allowFileTransfer = true;

    // Reads the JSON form strictly: "deviceId" and "displayName" are
    // required; a missing or null key takes its default; a value of the
    // wrong type anywhere fails the whole reading. Views keyed by anything
    // but a device id, remembered computers without a device id or a wakeable
    // hardware address, and duplicates among them are dropped; names and
    // addresses of remembered computers are cleaned. Throws
    // TollivaneError::protocolViolation.
    static Settings fromJson(const nlohmann::json& object);
    // The JSON form. Never fails.
    nlohmann::json toJson() const;

    // The file form: UTF-8 JSON text, as fromJson reads it.
    static Settings decode(std::string_view text);
    // Pretty-printed with sorted keys. Never fails (text that is not UTF-8
    // is written with replacement characters).
    std::string encode() const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace kit
