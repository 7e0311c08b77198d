#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Pictures of the remote screen as PNG files: 8-bit RGB without alpha,
// marked as sRGB, named after the host and the local time.
//
// Pixels come as rows of 4 bytes per pixel in memory order blue, green, red
// and a fourth byte that is ignored, the rows directly one after the other
// (the surfaces' B, G, R, A layout, packed).
//
// Stateless; every function may be called from any thread. Encoding a full
// HD picture takes a noticeable fraction of a second, so the session runs it
// on a thread of its own.
class ScreenPicture
{
public:
    ScreenPicture() = delete;

    // The zlib level of every picture. A full HD photograph, the hardest
    // thing a screen shows often, takes about a quarter of a second on one
    // core at this level and about three times as long at zlib's default
    // (6), for files a seventh smaller; desktop content saves in well under
    // a tenth of a second either way. The benchmark sets them side by side.
    static constexpr int kCompressionLevel = 3;

    static constexpr const char* kNotPng = "The picture could not be made into a PNG.";

    // The PNG of `width` x `height` pixels; none when a side is below 1, the
    // byte count is not width x height x 4, or the encoder fails.
    static std::optional<Bytes> png(ByteView bgra, int width, int height);

    // "<host made safe> YYYY-MM-DD hh.mm.ss.png" with the calendar fields of
    // `at` in the time zone named `timeZone`: an IANA name such as
    // "Europe/Berlin" (one the system does not know counts as UTC), or empty
    // for the system's zone as it is at the call. The host name becomes one
    // safe path component by the transfer naming rules, and loses leading
    // dots, so the picture never lands as a hidden file.
    static std::string fileName(std::string_view host, std::chrono::system_clock::time_point at,
                                const std::string& timeZone);
    // The IANA name of the system's time zone as it is now. It may read the
    // system's zone files.
    static std::string currentTimeZone();

    // Writes the PNG of the pixels into `folder` (made with its parents when
    // missing) under fileName(), numbered "… (1).png" and on when that name
    // is taken. An existing file is never replaced: the file is created
    // exclusively, and a name taken in the meantime moves on to the next
    // free one. Returns the path written.
    //
    // Throws TransferFailure with kNotPng when the pixels cannot be encoded,
    // and TollivaneError::io when the folder or the file cannot be made or
    // written; a file it created is removed before it throws, so a failed
    // save leaves nothing behind.
    static std::filesystem::path save(ByteView bgra, int width, int height, std::string_view host,
                                      const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point at,
                                      const std::string& timeZone);
};

}  // namespace kit
