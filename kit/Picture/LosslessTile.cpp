#include "kit/Picture/LosslessTile.hpp"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are assembled as little-endian 32-bit words");

constexpr std::size_t kBatchBytes = 65536;
constexpr std::size_t kSpareBytes = 4;

// Owns one zlib inflate stream from inflateInit2 to inflateEnd.
class RawInflater
{
public:
    explicit RawInflater(ByteView input)
    {
        // Raw DEFLATE: negative window bits, no header and no checksum.
        if (inflateInit2(&m_stream, -15) != Z_OK) {
            throw TollivaneError::protocolViolation("lossless decoder unavailable");
        }
        // zlib never writes through next_in; its field is merely not const.
        m_stream.next_in = const_cast<Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    }
    ~RawInflater() { inflateEnd(&m_stream); }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Fills `out` completely or throws.
    void fill(std::uint8_t* out, std::size_t count)
    {
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<uInt>(count);
        while (m_stream.avail_out > 0) {
            // Z_FINISH: a tile that completes in one call skips zlib's copy of
            // the output into its sliding window.
            const int rc = inflate(&m_stream, Z_FINISH);
            if (rc == Z_OK || (rc == Z_BUF_ERROR && m_stream.avail_out == 0)) {
                continue;
            }
            if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
                // The stream ended, or the input ran out, while rows were
                // still owed.
                if (m_stream.avail_out > 0) {
                    throw TollivaneError::protocolViolation("lossless rect too short");
                }
                break;
            }
            throw TollivaneError::protocolViolation("lossless rect damaged");
        }
    }

private:
    z_stream m_stream{};
};

// Running sums from `x` to the end of the row, starting from the pixel
// value `previous` (B, G, R in the low three bytes).
void sumRowScalar(const std::uint8_t* deltas, std::uint8_t* out, int width, std::uint32_t previous,
                  int x = 0)
{
    std::uint32_t b = previous & 0xFF;
    std::uint32_t g = (previous >> 8) & 0xFF;
    std::uint32_t r = (previous >> 16) & 0xFF;
    deltas += static_cast<std::size_t>(x) * 3;
    out += static_cast<std::size_t>(x) * 4;
    for (; x < width; ++x, deltas += 3, out += 4) {
        b += deltas[0];
        g += deltas[1];
        r += deltas[2];
        const std::uint32_t pixel = (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | 0xFF000000u;
        std::memcpy(out, &pixel, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: one 16-byte load at a 12-byte step (hence the spare
// bytes after the row), spread to B, G, R, 0 lanes, a prefix sum across the
// lanes in two shifted adds, plus the last pixel of the step before.
__attribute__((target("ssse3"))) void sumRowSsse3(const std::uint8_t* deltas, std::uint8_t* out,
                                                  int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i carry = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i v = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(deltas + static_cast<std::size_t>(x) * 3));
        v = _mm_shuffle_epi8(v, spread);
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4),
                         _mm_or_si128(v, opaque));
        carry = _mm_shuffle_epi32(v, 0xFF);
    }
    sumRowScalar(deltas, out, width, static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry)), x);
}
#endif

// The shared decode loop. `rowOut(i)` gives the place for row i's pixels;
// `rowDone(i)` runs after row i is written there.
template <class RowOut, class RowDone>
void inflateRows(ByteView payload, int width, int height, RowOut rowOut, RowDone rowDone)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    if (payload.empty()) {
        throw TollivaneError::protocolViolation("lossless rect empty");
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    const int batchRows = LosslessTile::rowsPerBatch(width, height);
    Bytes batch(static_cast<std::size_t>(batchRows) * rowBytes + kSpareBytes);
    RawInflater inflater(payload);
    for (int first = 0; first < height; first += batchRows) {
        const int rows = std::min(batchRows, height - first);
        inflater.fill(batch.data(), static_cast<std::size_t>(rows) * rowBytes);
        for (int i = 0; i < rows; ++i) {
            LosslessTile::sumRow(batch.data() + static_cast<std::size_t>(i) * rowBytes,
                                 rowOut(first + i), width);
            rowDone(first + i);
        }
    }
}

}  // namespace

int LosslessTile::rowsPerBatch(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return 1;
    }
    const std::size_t fit = kBatchBytes / (static_cast<std::size_t>(width) * 3);
    return static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(height), fit)));
}

Bytes LosslessTile::deltaRows(ByteView bgrx, std::size_t stride, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (stride < w * 4 || bgrx.size() < (h - 1) * stride + w * 4) {
        throw std::invalid_argument("pixel buffer smaller than the tile");
    }
    Bytes out(w * h * 3);
    std::uint8_t* o = out.data();
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* p = bgrx.data() + y * stride;
        std::uint8_t pb = 0;
        std::uint8_t pg = 0;
        std::uint8_t pr = 0;
        for (std::size_t x = 0; x < w; ++x, p += 4, o += 3) {
            o[0] = static_cast<std::uint8_t>(p[0] - pb);
            o[1] = static_cast<std::uint8_t>(p[1] - pg);
            o[2] = static_cast<std::uint8_t>(p[2] - pr);
            pb = p[0];
            pg = p[1];
            pr = p[2];
        }
    }
    return out;
}

Bytes LosslessTile::rawDeflate(ByteView input)
{
    if (input.empty()) {
        return {0x03, 0x00};
    }
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::bad_alloc();
    }
    struct End
    {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&stream};

    Bytes out;
    const std::size_t n = input.size();
    out.resize(std::max<std::size_t>(n + n / 8 + 64, deflateBound(&stream, static_cast<uLong>(n))));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.next_out = out.data();
    // Feed in pieces that fit zlib's 32-bit counters.
    std::size_t inLeft = n;
    std::size_t outLeft = out.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const auto inChunk = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
        const auto outChunk = static_cast<uInt>(std::min<std::size_t>(outLeft, UINT_MAX));
        stream.avail_in = inChunk;
        stream.avail_out = outChunk;
        rc = deflate(&stream, inLeft == inChunk ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            throw std::bad_alloc();
        }
        inLeft -= inChunk - stream.avail_in;
        outLeft -= outChunk - stream.avail_out;
    }
    out.resize(out.size() - outLeft);
    return out;
}

Bytes LosslessTile::encode(ByteView bgrx, std::size_t stride, int width, int height)
{
    return rawDeflate(deltaRows(bgrx, stride, width, height));
}

Bytes LosslessTile::decode(ByteView payload, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    Bytes picture(rowBytes * static_cast<std::size_t>(height));
    inflateRows(
        payload, width, height,
        [&](int i) { return picture.data() + static_cast<std::size_t>(i) * rowBytes; }, [](int) {});
    return picture;
}

void LosslessTile::decode(ByteView payload, int width, int height, const RowSink& row)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    Bytes line(static_cast<std::size_t>(width) * 4);
    inflateRows(
        payload, width, height, [&](int) { return line.data(); }, [&](int i) { row(i, line); });
}

void LosslessTile::decodeInto(ByteView payload, int width, int height, std::uint8_t* destination,
                              std::size_t stride)
{
    inflateRows(
        payload, width, height,
        [&](int i) { return destination + static_cast<std::size_t>(i) * stride; }, [](int) {});
}

void LosslessTile::sumRow(const std::uint8_t* deltas, std::uint8_t* out, int width)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        sumRowSsse3(deltas, out, width);
        return;
    }
#endif
    sumRowScalar(deltas, out, width, 0);
}

}  // namespace kit
