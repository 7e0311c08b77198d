/*
 * Turns names between what a sender lists and what a receiver may create. On the sending side,
 * items walks the selection into TransferItem values with composed names. On the receiving side,
 * safeParts splits a peer's path and refuses empty, overlong or ".." paths, and safePart rewrites
 * each component: it replaces units, shortens to kMaxNameBytes of UTF-8, trims, and guards the
 * part suffix and reserved stems. uniqueName then picks a free name, counting as taken any entry,
 * a part name held by PartReservation and a part file locked by a writer. Numbers remembers the
 * last number given, so later searches skip ahead.
 */
#include "kit/Transfer/TransferNames.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "kit/Transfer/PartReservation.hpp"
#include "kit/Util/Decimal.hpp"
#include "kit/Util/TextCleaning.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Util/Utf16.hpp"

namespace kit {
namespace {

// The length of the character at `at`: 2 for a surrogate pair, else 1.
std::size_t characterLength(std::u16string_view units, std::size_t at)
{
    // A lone lead surrogate, or a lead at the very end, counts as one unit, so a broken pair never
    // reads past the view.
    return U16_IS_LEAD(units[at]) && at + 1 < units.size() && U16_IS_TRAIL(units[at + 1]) ? 2 : 1;
}

bool isWhiteSpace(char16_t unit)
{
    // Tab to carriage return, space, next line and no-break space are recognised before ICU is
    // asked.
    if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0) {
        return true;
    }
    // A single surrogate unit is not classified, so no part of a supplementary character is
    // trimmed as white space.
    if (U16_IS_SURROGATE(unit)) {
        return false;
    }
    switch (u_charType(unit)) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Units that never stay in a name: below 0x20, forbidden, the path
// separator, and the line and paragraph separators, control and format
// characters.
bool isReplaced(char16_t unit)
{
    return unit < 0x20 || unit == u'/' ||
           TransferNames::kForbidden.find(unit) != std::u16string_view::npos || isUnshownUnit(unit);
}

// Full Unicode upper-casing (ß becomes SS), independent of any locale.
std::u16string upperCased(std::u16string_view text)
{
    // The buffer allows three units per input unit plus one; any ICU error, a buffer too small
    // included, gives an empty string.
    std::u16string out(text.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        u_strToUpper(out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                     static_cast<std::int32_t>(text.size()), "", &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

bool endsWithPartSuffix(std::u16string_view name)
{
    // Compares the tail with kPartSuffix folding only ASCII A to Z, so a mixed-case suffix is
    // still caught; every other unit must equal the suffix byte.
    const std::string_view suffix = TransferNames::kPartSuffix;
    if (name.size() < suffix.size()) {
        return false;
    }
    const std::u16string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char16_t unit = tail[i];
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
        if (unit != static_cast<char16_t>(suffix[i])) {
            return false;
        }
    }
    return true;
}

// Unicode canonical composition of UTF-8 text (ill-formed bytes repaired),
// every "\" turned into "_".
std::string sendableName(const std::string& text)
{
    std::u16string units = toUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_SUCCESS(status)) {
        // The first try allows one unit more than the input; on overflow ICU reports the length it
        // needs and the call is repeated with that much room. If normalizing still fails, the
        // uncomposed text is kept.
        std::u16string composed(units.size() + 1, u'\0');
        std::int32_t length =
            unorm2_normalize(nfc, units.data(), static_cast<std::int32_t>(units.size()),
                             composed.data(), static_cast<std::int32_t>(composed.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            composed.assign(static_cast<std::size_t>(length) + 1, u'\0');
            status = U_ZERO_ERROR;
            length = unorm2_normalize(nfc, units.data(), static_cast<std::int32_t>(units.size()),
                                      composed.data(), static_cast<std::int32_t>(composed.size()),
                                      &status);
        }
        if (U_SUCCESS(status)) {
            composed.resize(static_cast<std::size_t>(length));
            units = std::move(composed);
        }
    }
    // Backslashes become underscores because safeParts on the receiving side also splits at "\".
    std::replace(units.begin(), units.end(), u'\\', u'_');
    return fromUtf16(units);
}

std::string lastComponent(const std::filesystem::path& path) { return path.filename().string(); }

// Whether a name is taken in the folder: any entry, a dangling link included,
// a part file that a writer holds, or one held for a file not written yet.
bool isTaken(int folder, const std::string& name)
{
    struct stat info = {};
    // AT_SYMLINK_NOFOLLOW makes a dangling link count as taken, since the link itself exists.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    const std::string part = name + std::string(TransferNames::kPartSuffix);
    // partInUse may unlink a stale, unlocked part file while answering, which then leaves the name
    // free.
    return PartReservation::isHeld(folder, part) || TransferNames::partInUse(folder, part);
}

// The key under which Numbers remembers a name in a folder.
std::string numbersKey(int folder, const std::string& name, bool isFile)
{
    struct stat info = {};
    if (::fstat(folder, &info) != 0) {
        return {};
    }
    // Keyed by the folder's device and inode rather than its path, and split by file or folder, so
    // "a" as a file and "a" as a folder are numbered apart.
    return decimalText(info.st_dev) + ":" + decimalText(info.st_ino) + (isFile ? "/f/" : "/d/") +
           name;
}

}  // namespace

bool TransferNames::isReserved(std::u16string_view upperStem)
{
    static const std::array<std::u16string_view, 13> kNames = {
        u"CON",       u"PRN",       u"AUX",       u"NUL",       u"CONIN$",
        u"CONOUT$",   u"CLOCK$",    u"COM\u00B9", u"COM\u00B2", u"COM\u00B3",
        u"LPT\u00B9", u"LPT\u00B2", u"LPT\u00B3",
    };
    // An exact match against the listed stems, which the caller has already upper-cased.
    if (std::find(kNames.begin(), kNames.end(), upperStem) != kNames.end()) {
        return true;
    }
    // COM0 to COM9 and LPT0 to LPT9.
    return upperStem.size() == 4 &&
           (upperStem.starts_with(u"COM") || upperStem.starts_with(u"LPT")) &&
           upperStem[3] >= u'0' && upperStem[3] <= u'9';
}

std::size_t TransferNames::utf8Count(std::u16string_view name)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = characterLength(name, i);
        const char16_t unit = name[i];
        // A surrogate pair is 4 UTF-8 bytes, a unit below 0x80 is 1, below 0x800 is 2, and any
        // other is 3; "é" (U+00E9) counts 2.
        count += length == 2 ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        i += length;
    }
    return count;
}

std::u16string TransferNames::shorten(std::u16string_view name)
{
    if (utf8Count(name) <= kMaxNameBytes) {
        return std::u16string(name);
    }
    std::u16string extension = dotNetExtension(name);
    // An extension this long is more likely a cut sentence than a type.
    constexpr std::size_t kLongestExtension = 16;
    // With a long extension dropped, the whole name is treated as stem and cut from its end.
    if (extension.size() > kLongestExtension) {
        extension.clear();
    }
    const std::u16string_view stem = name.substr(0, name.size() - extension.size());
    const std::size_t extensionBytes = utf8Count(extension);
    // The extension is kept whole and the stem gets what is left of kMaxNameBytes, 0 when the
    // extension alone exceeds it. Characters are added whole, so neither a pair nor a multi-byte
    // character is split, and the result may fall a few bytes short of the limit.
    const std::size_t budget = kMaxNameBytes > extensionBytes ? kMaxNameBytes - extensionBytes : 0;
    std::size_t end = 0;
    std::size_t bytes = 0;
    while (end < stem.size()) {
        const std::size_t length = characterLength(stem, end);
        const std::size_t more = utf8Count(stem.substr(end, length));
        if (bytes + more > budget) {
            break;
        }
        bytes += more;
        end += length;
    }
    return std::u16string(stem.substr(0, end)) + extension;
}

std::u16string TransferNames::trimmed(std::u16string_view name)
{
    std::size_t begin = 0;
    std::size_t end = name.size();
    // An all-white-space name comes out empty.
    while (begin < end && isWhiteSpace(name[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(name[end - 1])) {
        --end;
    }
    return std::u16string(name.substr(begin, end - begin));
}

std::u16string TransferNames::dotNetStem(std::u16string_view name)
{
    const std::size_t dot = name.rfind(u'.');
    // Splits at the last dot: "a.tar.gz" has stem "a.tar" and extension ".gz", ".bashrc" has an
    // empty stem, and "a." has stem "a" but no extension.
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

std::u16string TransferNames::dotNetExtension(std::u16string_view name)
{
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) {
        return {};
    }
    return std::u16string(name.substr(dot));
}

std::string TransferNames::safePart(std::u16string_view component)
{
    std::u16string name(component);
    // Each replaced unit becomes one underscore in place, so nothing moves before shortening.
    for (char16_t& unit : name) {
        if (isReplaced(unit)) {
            unit = u'_';
        }
    }
    name = shorten(name);
    // Repeats until a pass removes nothing: "x." followed by a no-break space loses the space to
    // trimmed in the first pass and the dot in the second.
    while (true) {
        const std::size_t before = name.size();
        while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
            name.pop_back();
        }
        name = trimmed(name);
        if (name.size() == before) {
            break;
        }
    }
    // A name that was nothing but dots, spaces or white space becomes "_".
    if (name.empty()) {
        name.assign(1, u'_');
    }
    // Replacing the suffix's first unit with "_" keeps the length and means the name no longer
    // ends with the suffix in any case.
    if (endsWithPartSuffix(name)) {
        // A received name never looks like a file still being received.
        name[name.size() - kPartSuffix.size()] = u'_';
    }
    std::u16string_view stem(name);
    // The stem tested ends at the first dot, not the last, and loses trailing spaces: "con
    // .txt.bak" is tested as "CON" and so gains a leading "_".
    stem = stem.substr(0, stem.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') {
        stem.remove_suffix(1);
    }
    if (isReserved(upperCased(stem))) {
        name.insert(name.begin(), u'_');
    }
    return fromUtf16(name);
}

std::string TransferNames::safePart(std::string_view component)
{
    return safePart(toUtf16(component));
}

std::optional<std::vector<std::string>> TransferNames::safeParts(std::string_view path)
{
    const std::u16string units = toUtf16(path);
    std::vector<std::u16string_view> components;
    std::size_t start = 0;
    // Both "/" and "\" split the path; empty and "." components are dropped, so "a//./b" gives a
    // and b.
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i == units.size() || units[i] == u'/' || units[i] == u'\\') {
            const std::u16string_view component(units.data() + start, i - start);
            if (!component.empty() && component != u".") {
                components.push_back(component);
            }
            start = i + 1;
        }
    }
    // A path with no components, more than kMaxParts, or any ".." is refused as a whole rather
    // than cleaned.
    if (components.empty() || components.size() > kMaxParts ||
        std::find(components.begin(), components.end(), u"..") != components.end()) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    parts.reserve(components.size());
    for (const auto component : components) {
        parts.push_back(safePart(component));
    }
    return parts;
}

bool TransferNames::partInUse(int folder, const std::string& name)
{
    struct stat named = {};
    // A name with no entry at all is free.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const UniqueFd file(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // An entry that cannot be opened for writing without following links, such as a folder, a link
    // or a read-only file, counts as in use.
    if (file.get() < 0) {
        return true;
    }
    // A writer holds an exclusive lock on its part file, so a lock that cannot be taken at once
    // means the part is in use.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return true;
    }
    // The leftover of a transfer that ended. Only the file locked here is
    // removed: if the name meanwhile leads to a new part file, that one is
    // another writer's.
    struct stat locked = {};
    // The locked descriptor and what the name leads to now must have the same device and inode; a
    // mismatch or a failed stat leaves the file alone and answers in use.
    if (::fstat(file.get(), &locked) != 0 ||
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != locked.st_dev || named.st_ino != locked.st_ino) {
        return true;
    }
    ::unlinkat(folder, name.c_str(), 0);
    // The stale part file has just been unlinked, so the name counts as free.
    return false;
}

bool TransferNames::partInUse(const std::filesystem::path& partFile)
{
    // A bare name is looked up in the current folder; a folder that cannot be opened cannot hold
    // the part file.
    const std::filesystem::path parent = partFile.has_parent_path() ? partFile.parent_path() : ".";
    const UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return false;  // nothing can be there
    }
    return partInUse(folder.get(), partFile.filename().string());
}

void TransferNames::Numbers::forget()
{
    std::lock_guard lock(m_mutex);
    m_last.clear();
}

std::uint64_t TransferNames::Numbers::last(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_last.find(key);
    return found == m_last.end() ? 0 : found->second;
}

void TransferNames::Numbers::remember(const std::string& key, std::uint64_t number)
{
    // Enough for any batch; a longer run starts again rather than growing.
    constexpr std::size_t kMaxNames = 4096;
    std::lock_guard lock(m_mutex);
    // Once kMaxNames keys are stored, a new key clears the whole table rather than evicting one,
    // so later searches start at 1 again; updating a known key never clears it.
    if (m_last.size() >= kMaxNames && !m_last.contains(key)) {
        m_last.clear();
    }
    m_last[key] = number;
}

std::string TransferNames::uniqueName(const std::string& name, int folder, bool isFile,
                                      Numbers* numbers)
{
    if (!isTaken(folder, name)) {
        return name;
    }
    const std::u16string units = toUtf16(name);
    // Files keep their extension after the number and folders are numbered whole: "a.txt" gives "a
    // (1).txt", and the folder "a.b" gives "a.b (1)".
    const std::string stem = fromUtf16(isFile ? dotNetStem(units) : units);
    const std::string extension = isFile ? fromUtf16(dotNetExtension(units)) : std::string();
    const std::string key = numbers != nullptr ? numbersKey(folder, name, isFile) : std::string();
    // Without Numbers, or with a folder that cannot be stat'ed, counting starts at 1; with them it
    // resumes after the last number given for this name, so after "a (3).txt" the next try is "a
    // (4).txt".
    std::uint64_t number = numbers != nullptr && !key.empty() ? numbers->last(key) : 0;
    while (true) {
        ++number;
        std::string candidate = stem;
        candidate.append(" (").append(decimalText(number)).append(")").append(extension);
        if (!isTaken(folder, candidate)) {
            if (numbers != nullptr && !key.empty()) {
                numbers->remember(key, number);
            }
            return candidate;
        }
    }
}

std::string TransferNames::uniqueName(const std::string& name, const std::filesystem::path& folder,
                                      bool isFile)
{
    // Opens the folder only as a path handle to resolve names against; this overload keeps no
    // Numbers.
    const UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return uniqueName(name, opened.get(), isFile);
}

std::vector<TransferItem> TransferNames::items(const std::vector<std::filesystem::path>& selection,
                                               const std::stop_token& stop)
{
    namespace fs = std::filesystem;
    std::vector<TransferItem> result;
    for (const fs::path& selected : selection) {
        // A stop returns nothing at all rather than the items found so far.
        if (stop.stop_requested()) {
            return {};
        }
        std::error_code error;
        // A relative selection is made absolute against the working folder and normalized; a
        // failure skips it.
        fs::path path = fs::absolute(selected, error).lexically_normal();
        if (error) {
            continue;
        }
        // A trailing separator leaves an empty filename, so the parent is taken to get the
        // folder's own name.
        if (!path.has_filename() && path.has_relative_path()) {
            path = path.parent_path();  // "folder/" names the folder
        }
        struct stat info = {};
        // stat follows links, so a selected link is sent as the file or folder it leads to.
        if (::stat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            result.push_back({path, sendableName(lastComponent(path)), info.st_size});
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            continue;
        }
        const std::string top = sendableName(lastComponent(path));
        std::vector<TransferItem> found;
        // Subfolders that deny permission are skipped; an error opening the walk skips the whole
        // folder, and an error while advancing ends it with what was found so far.
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                              error);
        if (error) {
            continue;
        }
        for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            if (error) {
                break;
            }
            if (stop.stop_requested()) {
                return {};
            }
            struct stat entry = {};
            // lstat keeps only regular files, so links, folders and special files inside a
            // selected folder are not sent.
            if (::lstat(walk->path().c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
                continue;
            }
            const fs::path relative = walk->path().lexically_relative(path);
            // The receiver's path is the selected folder's composed name, a slash, and the
            // composed generic path below it.
            found.push_back({path / relative, top + "/" + sendableName(relative.generic_string()),
                             entry.st_size});
        }
        // Byte order of UTF-8 is the order of Unicode scalar values.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            // Sorted within each selected folder only; directly selected files keep the selection
            // order, and separate folders are never merged.
            return a.relativePath < b.relativePath;
        });
        result.insert(result.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
    return result;
}

std::filesystem::path TransferNames::realFolderOr(const std::filesystem::path& folder,
                                                  const std::filesystem::path& fallback)
{
    struct stat info
    {
    };
    // lstat refuses a link even when it leads to a folder, and an empty or missing path also gives
    // the fallback.
    if (!folder.empty() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return folder;
    }
    return fallback;
}

}  // namespace kit
