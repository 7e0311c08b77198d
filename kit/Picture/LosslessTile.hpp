#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/Util/Bytes.hpp"

namespace kit {

// The exact-pixel rect encoding (proto::kEncLossless): each row's B, G, R
// bytes as differences from the pixel to their left (3 bytes per pixel, the
// fourth byte dropped), the whole compressed with raw DEFLATE (no zlib header,
// no checksum). The rect's width and height travel in its FrameRect, not in
// the payload.
//
// Pixels here are 4 bytes in memory order B, G, R, X; decoders write X = 255.
// Callable from any thread. Each thread keeps one inflate stream and one
// buffer of filtered rows for the decodes it runs.
class LosslessTile
{
public:
    // Called once per decoded row, in order from row 0, with the row's
    // width * 4 bytes; the bytes are valid only during the call.
    using RowSink = std::function<void(int index, ByteView row)>;

    // The delta filter alone. `bgrx` holds `height` rows `stride` bytes
    // apart, each at least width * 4 bytes (throws std::invalid_argument when
    // it is shorter or `stride` is under width * 4).
    static Bytes deltaRows(ByteView bgrx, std::size_t stride, int width, int height);

    // Raw DEFLATE of any bytes; empty input gives the empty final block 03 00.
    static Bytes rawDeflate(ByteView input);

    // rawDeflate(deltaRows(...)).
    static Bytes encode(ByteView bgrx, std::size_t stride, int width, int height);

    // The picture as width * height * 4 bytes. A width or height of 0 or less
    // gives an empty picture. Throws protocolViolation "lossless rect empty",
    // "lossless decoder unavailable", "lossless rect damaged" or
    // "lossless rect too short". Bytes after the last row are ignored.
    static Bytes decode(ByteView payload, int width, int height);

    // As above, handing each row to `row` instead of building the picture.
    // Rows handed on before a failure stay handed on.
    static void decode(ByteView payload, int width, int height, const RowSink& row);

    // As above, writing row i straight to `destination` + i * `stride` (each
    // row width * 4 bytes). On failure the rows of the batches finished
    // before it have been written.
    static void decodeInto(ByteView payload, int width, int height, std::uint8_t* destination,
                           std::size_t stride);

    // Undoes the filter for one row: `deltas` holds width * 3 bytes followed
    // by at least 4 readable spare bytes; writes width * 4 bytes to `out`,
    // with the fastest of rowSums(). Rows 64-byte aligned in memory are
    // written around the caches (the picture is read again much later, if
    // at all, by then from memory anyway), so a decode that writes them ends
    // with a store fence before its rows are handed on.
    static void sumRow(const std::uint8_t* deltas, std::uint8_t* out, int width);

    // The ways of undoing the filter: plain code, and the vector
    // instructions of x86 processors (the 512-bit one with byte
    // permutations).
    enum class RowSum
    {
        plain,
        ssse3,
        avx2,
        avx512,
    };
    // Those this processor can run, slowest first.
    static std::vector<RowSum> rowSums();
    // sumRow() the given way, which must be one of rowSums().
    static void sumRow(RowSum how, const std::uint8_t* deltas, std::uint8_t* out, int width);

    // Rows inflated at a time: about 64 KiB of filtered bytes, at least one
    // row. Bounds a decode's memory whatever the rect size.
    static int rowsPerBatch(int width, int height);
};

}  // namespace kit
