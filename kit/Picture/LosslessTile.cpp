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
#include <vector>

#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are assembled as little-endian 32-bit words");

constexpr std::size_t kBatchBytes = 65536;
constexpr std::size_t kSpareBytes = 4;

// Owns one zlib inflate stream from inflateInit2 to inflateEnd, reset for
// each tile: making a stream allocates and clears zlib's state, which costs
// a tenth of what inflating a 64 x 64 tile does.
class RawInflater
{
public:
    RawInflater()
    {
        // Raw DEFLATE: negative window bits, no header and no checksum.
        if (inflateInit2(&m_stream, -15) != Z_OK) {
            throw TollivaneError::protocolViolation("lossless decoder unavailable");
        }
    }
    ~RawInflater() { inflateEnd(&m_stream); }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // The stream of this thread, made at its first use.
    static RawInflater& ofThisThread()
    {
        thread_local RawInflater inflater;
        return inflater;
    }

    // Starts a new stream over `input`.
    void start(ByteView input)
    {
        inflateReset(&m_stream);
        // zlib never writes through next_in; its field is merely not const.
        m_stream.next_in = const_cast<Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    }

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

// Eight pixels a step, as above in each 128-bit half, the low half's last
// pixel then added to the high half; twice the pixels of the step above for
// about as many instructions.
__attribute__((target("avx2"))) void sumRowAvx2(const std::uint8_t* deltas, std::uint8_t* out,
                                                int width)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i last = _mm256_set1_epi32(7);
    // Starts opaque, as in the step below.
    __m256i carry = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::uint8_t* in = deltas + static_cast<std::size_t>(x) * 3;
        __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
        v = _mm256_shuffle_epi8(v, spread);
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
        const __m256i low = _mm256_shuffle_epi32(v, 0xFF);
        v = _mm256_add_epi8(v, _mm256_permute2x128_si256(low, low, 0x08));
        // The step's own sum is taken before the carry is added, so that
        // from step to step only one addition waits for the one before.
        const __m256i step = _mm256_permutevar8x32_epi32(v, last);
        auto* to = reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4);
        const __m256i pixels = _mm256_add_epi8(v, carry);
        if (aligned) {
            _mm256_stream_si256(to, pixels);
        } else {
            _mm256_storeu_si256(to, pixels);
        }
        carry = _mm256_add_epi8(carry, step);
    }
    sumRowScalar(deltas, out, width,
                 static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry))), x);
}

// Sixteen pixels a step: a masked load of 48 bytes, one byte permutation to
// B, G, R, 0 lanes and a prefix sum over the whole register in four shifted
// adds.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void sumRowAvx512(const std::uint8_t* deltas,
                                                                         std::uint8_t* out,
                                                                         int width)
{
    alignas(64) std::uint8_t order[64];
    for (int j = 0; j < 64; ++j) {
        order[j] = static_cast<std::uint8_t>(j / 4 * 3 + std::min(j % 4, 2));
    }
    const __m512i spread = _mm512_load_si512(order);
    const __mmask64 colours = 0x7777777777777777ull;
    const __mmask64 fortyEight = (std::uint64_t{1} << 48) - 1;
    // Masked forms with a zero source throughout: the unmasked ones start
    // from an undefined register, which the compiler warns of.
    const __mmask16 all = 0xFFFF;
    const __m512i last = _mm512_set1_epi32(15);
    const __m512i zero = _mm512_setzero_si512();
    const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 63) == 0;
    // The fourth byte of every sum is 0, so a carry that starts opaque
    // makes every pixel opaque.
    __m512i carry = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m512i v = _mm512_maskz_loadu_epi8(fortyEight, deltas + static_cast<std::size_t>(x) * 3);
        v = _mm512_maskz_permutexvar_epi8(colours, spread, v);
        v = _mm512_add_epi8(v, _mm512_maskz_alignr_epi32(all, v, zero, 15));
        v = _mm512_add_epi8(v, _mm512_maskz_alignr_epi32(all, v, zero, 14));
        v = _mm512_add_epi8(v, _mm512_maskz_alignr_epi32(all, v, zero, 12));
        v = _mm512_add_epi8(v, _mm512_maskz_alignr_epi32(all, v, zero, 8));
        const __m512i step = _mm512_maskz_permutexvar_epi32(all, last, v);
        const __m512i pixels = _mm512_add_epi8(v, carry);
        auto* to = out + static_cast<std::size_t>(x) * 4;
        if (aligned) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(to), pixels);
        } else {
            _mm512_storeu_si512(to, pixels);
        }
        carry = _mm512_add_epi8(carry, step);
    }
    sumRowScalar(deltas, out, width, static_cast<std::uint32_t>(_mm512_cvtsi512_si32(carry)), x);
}
#endif

// The shared decode loop, with an inflate stream and a buffer for the
// filtered rows that it may reuse. `rowOut(i)` gives the place for row i's
// pixels; `rowDone(i)` runs after row i is written there.
template <class RowOut, class RowDone>
void inflateRows(ByteView payload, int width, int height, RawInflater& inflater, Bytes& batch,
                 RowOut rowOut, RowDone rowDone)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    if (payload.empty()) {
        throw TollivaneError::protocolViolation("lossless rect empty");
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    const int batchRows = LosslessTile::rowsPerBatch(width, height);
    // Grows at most to one batch of the widest rect; its bytes are
    // overwritten before they are read.
    batch.resize(
        std::max(batch.size(), static_cast<std::size_t>(batchRows) * rowBytes + kSpareBytes));
    inflater.start(payload);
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

// The same with this thread's stream and buffer, for decodes that call out
// to nobody before they end.
template <class RowOut>
void inflateRowsHere(ByteView payload, int width, int height, RowOut rowOut)
{
    thread_local Bytes batch;
    inflateRows(payload, width, height, RawInflater::ofThisThread(), batch, rowOut, [](int) {});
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
    inflateRowsHere(payload, width, height,
                    [&](int i) { return picture.data() + static_cast<std::size_t>(i) * rowBytes; });
    return picture;
}

void LosslessTile::decode(ByteView payload, int width, int height, const RowSink& row)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    // A stream and buffer of its own: `row` may decode other rects meanwhile.
    Bytes line(static_cast<std::size_t>(width) * 4);
    RawInflater inflater;
    Bytes batch;
    inflateRows(
        payload, width, height, inflater, batch, [&](int) { return line.data(); },
        [&](int i) { row(i, line); });
}

void LosslessTile::decodeInto(ByteView payload, int width, int height, std::uint8_t* destination,
                              std::size_t stride)
{
    inflateRowsHere(payload, width, height,
                    [&](int i) { return destination + static_cast<std::size_t>(i) * stride; });
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();
#endif
}

std::vector<LosslessTile::RowSum> LosslessTile::rowSums()
{
    std::vector<RowSum> ways{RowSum::plain};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3") != 0) {
        ways.push_back(RowSum::ssse3);
    }
    if (__builtin_cpu_supports("avx2") != 0) {
        ways.push_back(RowSum::avx2);
    }
    if (__builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0) {
        ways.push_back(RowSum::avx512);
    }
#endif
    return ways;
}

void LosslessTile::sumRow(RowSum how, const std::uint8_t* deltas, std::uint8_t* out, int width)
{
    switch (how) {
#if defined(__x86_64__) || defined(__i386__)
        case RowSum::ssse3:
            sumRowSsse3(deltas, out, width);
            return;
        case RowSum::avx2:
            sumRowAvx2(deltas, out, width);
            return;
        case RowSum::avx512:
            sumRowAvx512(deltas, out, width);
            return;
#endif
        default:
            sumRowScalar(deltas, out, width, 0);
            return;
    }
}

void LosslessTile::sumRow(const std::uint8_t* deltas, std::uint8_t* out, int width)
{
    static const RowSum fastest = rowSums().back();
    sumRow(fastest, deltas, out, width);
}

}  // namespace kit
