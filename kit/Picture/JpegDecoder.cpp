#include "kit/Picture/JpegDecoder.hpp"

#include <turbojpeg.h>

#include <climits>
#include <memory>

#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

struct TjDestroy
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// One decompressor per thread: making one costs more than decoding a small
// rect, and a handle must not be shared between threads.
thread_local TjHandle t_handle;

tjhandle threadDecoder()
{
    if (!t_handle) {
        t_handle.reset(tjInitDecompress());
        if (!t_handle) {
            throw TollivaneError::protocolViolation("JPEG could not be drawn");
        }
    }
    return t_handle.get();
}

// A handle that failed on one picture can carry its error state into the
// next one (a later good picture then fails too), so every failure gets a
// fresh handle and results never depend on what the thread decoded before.
class FreshAfterFailure
{
public:
    FreshAfterFailure() = default;
    FreshAfterFailure(const FreshAfterFailure&) = delete;
    FreshAfterFailure& operator=(const FreshAfterFailure&) = delete;
    ~FreshAfterFailure()
    {
        if (!m_succeeded) {
            t_handle.reset();
        }
    }
    void succeeded() { m_succeeded = true; }

private:
    bool m_succeeded = false;
};

[[noreturn]] void damaged() { throw TollivaneError::protocolViolation("damaged JPEG"); }

unsigned long lengthOf(ByteView jpeg)
{
    if (jpeg.size() > ULONG_MAX) {
        damaged();
    }
    return static_cast<unsigned long>(jpeg.size());
}

}  // namespace

JpegDecoder::Size JpegDecoder::readSize(ByteView jpeg, int maxWidth, int maxHeight)
{
    if (jpeg.size() <= 3 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        damaged();
    }
    FreshAfterFailure guard;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(threadDecoder(), jpeg.data(), lengthOf(jpeg), &width, &height,
                            &subsampling, &colorspace) != 0) {
        damaged();
    }
    if (width > maxWidth || height > maxHeight) {
        throw TollivaneError::protocolViolation("JPEG larger than its rect");
    }
    if (width < 1 || height < 1) {
        throw TollivaneError::protocolViolation("empty JPEG");
    }
    guard.succeeded();
    return Size{width, height};
}

void JpegDecoder::decodeInto(ByteView jpeg, Size size, std::uint8_t* destination,
                             std::size_t bytesPerRow)
{
    if (bytesPerRow > INT_MAX) {
        damaged();
    }
    // A warning (a truncated or corrupt stream) stops decoding at once rather
    // than painting guessed pixels; an endless run of progressive scans is
    // cut off.
    const int flags = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;
    FreshAfterFailure guard;
    if (tjDecompress2(threadDecoder(), jpeg.data(), lengthOf(jpeg), destination, size.width,
                      static_cast<int>(bytesPerRow), size.height, TJPF_BGRA, flags) != 0) {
        damaged();
    }
    guard.succeeded();
}

}  // namespace kit
