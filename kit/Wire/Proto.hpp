#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kit::proto {

inline constexpr std::uint16_t kVersion = 2;
inline constexpr std::uint16_t kUdpPort = 47810;
inline constexpr std::uint16_t kTcpPort = 47811;

// Challenge flag bits.
inline constexpr std::uint8_t kFlagHasPassword = 1;
inline constexpr std::uint8_t kFlagAskAllowed = 2;

// Frame rect encodings.
inline constexpr std::uint8_t kEncJpeg = 1;
inline constexpr std::uint8_t kEncSolid = 2;
inline constexpr std::uint8_t kEncLossless = 3;

// The largest frame a connection accepts: for its first two frames, on the
// host side after those, and on the viewer side after those.
inline constexpr std::size_t kMaxHandshakeMessage = 8192;
inline constexpr std::size_t kMaxClientMessage = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxHostMessage = std::size_t{64} * 1024 * 1024;

// The largest remote screen or frame.
inline constexpr int kMaxSurfaceSide = 16384;
inline constexpr std::int64_t kMaxSurfacePixels = 134217728;

// The port in the environment variable `name`, or nothing when it is absent,
// empty, not a strict decimal number, or outside 1...65535.
std::optional<std::uint16_t> port(const char* name);

// The UDP discovery port and the TCP port in use; read the environment on
// every call.
std::uint16_t discoveryPort();
std::uint16_t listenPort();

// 32 ASCII hexadecimal digits, either case.
bool isValidDeviceId(std::string_view id);

}  // namespace kit::proto
