#include "kit/Viewer/JpegDecoder.hpp"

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
tjhandle threadDecoder()
{
    thread_local TjHandle handle(tjInitDecompress());
    if (!handle) {
        throw TollivaneError::protocolViolation("JPEG could not be drawn");
    }
    return handle.get();
}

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
    if (tjDecompress2(threadDecoder(), jpeg.data(), lengthOf(jpeg), destination, size.width,
                      static_cast<int>(bytesPerRow), size.height, TJPF_BGRA, flags) != 0) {
        damaged();
    }
}

}  // namespace kit
