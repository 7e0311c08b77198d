#include "kit/Viewer/ScreenPicture.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Transfer/TransferNames.hpp"
#include "kit/Util/PageBuffer.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {
namespace {

// How often a name found free is tried before giving up, when other writers
// keep taking it between the look and the exclusive create.
constexpr int kCreateAttempts = 16;

struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// libpng reports through these; they must not return. Nothing is printed:
// the caller turns a failure into its own error.
[[noreturn]] void stopEncoding(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void appendTo(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void appendTo(PageBuffer& out, ByteView bytes) { out.append(bytes); }

// Collects what libpng writes in an `Out` (Bytes or PageBuffer).
template <typename Out>
void append(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Out*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        appendTo(*out, ByteView(data, size));
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp /*png*/) {}

// The libpng calls of one picture. libpng ends a failure with a longjmp back
// here, so this frame holds nothing that needs destroying.
bool encodeRows(png_structp png, png_infop info, const std::uint8_t* pixels, png_uint_32 width,
                png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    png_set_compression_level(png, ScreenPicture::kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The sRGB chunk, with the gAMA and cHRM values that stand for it for
    // readers that know only those.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Rows in memory are B, G, R and a byte that is dropped.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_write_row(png, pixels + y * stride);
    }
    png_write_end(png, nullptr);
    return true;
}

// Zero-padded to at least `width` digits, as "%0*d" writes it.
void appendPadded(std::string& out, int value, std::size_t width)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
        width = width > 0 ? width - 1 : 0;
    }
    if (text.size() < width) {
        out.append(width - text.size(), '0');
    }
    out += text;
}

void writeAll(int fd, ByteView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TollivaneError::io("write", errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// Removes `name` from the folder if it is still the file `created`, so a
// file that someone else put under that name meanwhile is left alone.
void removeCreated(int folder, const std::string& name, const struct stat& created)
{
    struct stat now = {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == created.st_dev && now.st_ino == created.st_ino) {
        ::unlinkat(folder, name.c_str(), 0);
    }
}

// ScreenPicture::png into an `Out` (Bytes or PageBuffer).
template <typename Out>
std::optional<Out> encode(ByteView bgra, int width, int height)
{
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    const auto rows = static_cast<std::size_t>(height);
    if (rows > std::numeric_limits<std::size_t>::max() / rowBytes ||
        bgra.size() != rowBytes * rows) {
        return std::nullopt;
    }
    PngWriter writer;
    writer.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopEncoding, ignoreWarning);
    if (writer.png == nullptr) {
        return std::nullopt;
    }
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        return std::nullopt;
    }
    Out out;
    try {
        // Screen content seldom packs below a tenth of its raw size; one
        // reservation saves most of the growing.
        out.reserve(bgra.size() / 8);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    png_set_write_fn(writer.png, &out, append<Out>, flushNothing);
    if (!encodeRows(writer.png, writer.info, bgra.data(), static_cast<png_uint_32>(width),
                    static_cast<png_uint_32>(height))) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<Bytes> ScreenPicture::png(ByteView bgra, int width, int height)
{
    return encode<Bytes>(bgra, width, height);
}

std::string ScreenPicture::fileName(std::string_view host, std::chrono::system_clock::time_point at,
                                    const std::string& timeZone)
{
    std::string name = TransferNames::safePart(host);
    const std::size_t kept = name.find_first_not_of(". ");
    name.erase(0, kept == std::string::npos ? name.size() : kept);
    if (name.empty()) {
        name = "_";
    }

    int fields[6] = {};
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone =
        timeZone.empty() ? icu::TimeZone::detectHostTimeZone()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
    icu::GregorianCalendar calendar(zone, status);  // takes the zone
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch();
    calendar.setTime(static_cast<UDate>(millis.count()), status);
    if (U_SUCCESS(status)) {
        constexpr UCalendarDateFields kFields[6] = {UCAL_YEAR,        UCAL_MONTH,  UCAL_DATE,
                                                    UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
        for (int i = 0; i < 6; ++i) {
            UErrorCode fieldStatus = U_ZERO_ERROR;
            const std::int32_t value = calendar.get(kFields[i], fieldStatus);
            fields[i] = U_SUCCESS(fieldStatus) ? value : 0;
        }
        fields[1] += 1;  // the calendar counts months from 0
    }

    // " %04d-%02d-%02d %02d.%02d.%02d" of the six fields.
    constexpr char kBefore[6] = {' ', '-', '-', ' ', '.', '.'};
    for (int i = 0; i < 6; ++i) {
        name += kBefore[i];
        appendPadded(name, fields[i], i == 0 ? 4 : 2);
    }
    name += ".png";
    return name;
}

std::string ScreenPicture::currentTimeZone()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

std::filesystem::path ScreenPicture::save(ByteView bgra, int width, int height,
                                          std::string_view host,
                                          const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point at,
                                          const std::string& timeZone)
{
    // The file's bytes in memory of their own, given back once written
    // (PageBuffer): they are as large as the picture for a photograph.
    const std::optional<PageBuffer> data = encode<PageBuffer>(bgra, width, height);
    if (!data) {
        throw TransferFailure(kNotPng);
    }

    std::error_code madeFolder;
    std::filesystem::create_directories(folder, madeFolder);
    if (madeFolder) {
        throw TollivaneError::io("mkdir", madeFolder.value());
    }
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throw TollivaneError::io("open", errno);
    }

    const std::string wanted = fileName(host, at, timeZone);
    std::string name;
    UniqueFd file;
    for (int attempt = 1; !file; ++attempt) {
        name = TransferNames::uniqueName(wanted, dir.get(), true);
        file.reset(::openat(dir.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file && (errno != EEXIST || attempt == kCreateAttempts)) {
            throw TollivaneError::io("open", errno);
        }
    }

    struct stat created = {};
    if (::fstat(file.get(), &created) != 0) {
        const int error = errno;
        // Without its identity the file cannot be told from another one put
        // there later; it was made a moment ago, so it is still ours.
        ::unlinkat(dir.get(), name.c_str(), 0);
        throw TollivaneError::io("fstat", error);
    }
    try {
        writeAll(file.get(), data->view());
        if (::close(file.release()) != 0) {
            throw TollivaneError::io("close", errno);
        }
    } catch (...) {
        removeCreated(dir.get(), name, created);
        throw;
    }
    return folder / name;
}

}  // namespace kit
