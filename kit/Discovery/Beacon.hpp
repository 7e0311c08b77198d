#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// The one datagram of discovery: a compact JSON object that asks for
// answers (a query), announces its sender (an answer) or says goodbye. A
// plain value; two beacons are equal when every field is. Every field keeps
// its default when a datagram leaves its key out.
//
// Keys on the wire, in the order written: "M" magic, "V" version, "T" kind,
// "Id", "Name", "User", "Port", "Inc" acceptsIncoming, "Pw" hasPassword,
// "Ask" asksPermission, then "Hw" only when `hw` is present.
struct Beacon
{
    static constexpr std::string_view kMagic = "Tollivane";
    static constexpr std::int32_t kVersion = 2;

    static constexpr std::string_view kQuery = "q";
    static constexpr std::string_view kAnswer = "b";
    static constexpr std::string_view kGoodbye = "x";

    // The longest datagram a receiver reads.
    static constexpr std::size_t kMaxDatagram = 4096;
    // The most of a name and a user, in UTF-16 code units, that every
    // receiver keeps and shows.
    static constexpr std::size_t kMaxName = 64;
    static constexpr std::size_t kMaxUser = 48;

    std::string magic{kMagic};
    std::int32_t version = kVersion;
    // kQuery, kAnswer or kGoodbye; any other text is taken as an answer.
    std::string kind{kAnswer};
    std::string id;  // the sender's device id
    std::string name;
    std::string user;
    // The sender's TCP port as written; see tcpPort().
    std::int32_t port = 0;
    bool acceptsIncoming = false;
    bool hasPassword = false;
    bool asksPermission = false;
    // The sender's hardware address in HardwareAddress::normalize form.
    std::optional<std::string> hw;

    // The datagram: UTF-8 JSON without spaces, the keys in the order above,
    // only the escapes JSON requires ("/" stays as it is). The name and the
    // user are cut to kMaxName and kMaxUser UTF-16 code units (never inside
    // a character), so that a long name cannot make the datagram larger than
    // receivers read; ill-formed UTF-8 is written as U+FFFD. Never fails.
    Bytes json() const;

    // Reads a datagram, or nothing when it is not a beacon: not JSON, not an
    // object at the top, or a known key with a value of another JSON type
    // (texts must be strings; "V" and "Port" whole numbers without fraction
    // or exponent in the signed 32-bit range; flags true or false). "Hw" may
    // also be null; a string that is not a usable hardware address leaves
    // `hw` absent and keeps the beacon. Unknown keys are ignored. Nothing
    // else is checked: see accept().
    static std::optional<Beacon> parse(ByteView datagram);

    // What a receiver acts on: a datagram of at most kMaxDatagram bytes that
    // parses, carries the magic, a device id of 32 hexadecimal digits (either
    // case) and an id other than `ownId`. The version is not compared.
    static std::optional<Beacon> accept(ByteView datagram, std::string_view ownId);

    // The port to connect to: `port` when it is 1...65535, else 47811.
    std::uint16_t tcpPort() const;

    friend bool operator==(const Beacon&, const Beacon&) = default;
};

}  // namespace kit
