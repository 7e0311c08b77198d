#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Transfer/TransferItem.hpp"

namespace kit {

// Every naming rule of file transfer: how a path from the peer is split and
// each component made safe to create in a local folder, how a free name is
// chosen in a folder without clashing with an entry, with a part file that
// another transfer is still writing, or with one held for a file admitted
// but not written yet (PartReservation), and how a selection of files and folders
// is listed as the single files to send. The rules make a name acceptable on
// a Windows file system too: its forbidden characters and reserved device
// names, and the stem and extension split of .NET paths.
//
// Names are judged as UTF-16 code units; a character is one unit or a
// surrogate pair, and a pair is never split. Units turned back into UTF-8
// have each unpaired surrogate replaced by U+FFFD.
//
// Stateless; every function may be called from any thread. None throws.
class TransferNames
{
public:
    TransferNames() = delete;

    // The suffix of a file still being received: it is written under its
    // final path with this appended and renamed once complete. Writers hold
    // an exclusive flock() on a part file for as long as they write it.
    static constexpr std::string_view kPartSuffix = ".tollivane-part";
    // Characters a name may not hold; each becomes "_".
    static constexpr std::u16string_view kForbidden = u"<>:\"|?*";
    // The most UTF-8 bytes of one safe name (before a reserved name's "_").
    static constexpr std::size_t kMaxNameBytes = 200;
    // The most components a received path may have.
    static constexpr std::size_t kMaxParts = 64;

    // Whether `upperStem` (upper-cased, without its extension) is a reserved
    // device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0 to COM9,
    // LPT0 to LPT9, and COM and LPT with a superscript 1, 2 or 3.
    static bool isReserved(std::u16string_view upperStem);

    // Bytes of the UTF-8 form: a pair counts 4, an unpaired surrogate 3.
    static std::size_t utf8Count(std::u16string_view name);
    // The name cut to at most 200 UTF-8 bytes, keeping its extension unless
    // that is 17 units or longer.
    static std::u16string shorten(std::u16string_view name);
    // Without white space at either end (tab to carriage return, space,
    // U+0085, U+00A0 and the space, line and paragraph separators).
    static std::u16string trimmed(std::u16string_view name);
    // Everything before the last "."; the whole name when it has none.
    static std::u16string dotNetStem(std::u16string_view name);
    // From the last "." on; empty when there is none or it ends the name.
    static std::u16string dotNetExtension(std::u16string_view name);

    // One path component made safe to create: control, format, separator and
    // forbidden characters become "_", the name is shortened, trailing dots
    // and blanks go, an empty name becomes "_", a name that ends in the part
    // suffix has that suffix's "." turned into "_", and a reserved device name
    // gets "_" in front. Never empty, never "." or "..", never holds "/".
    static std::string safePart(std::u16string_view component);
    static std::string safePart(std::string_view component);

    // A path as sent by the peer, split at "/" and "\" into safe components;
    // nothing when it is refused: no component left, more than 64, or any
    // that is exactly "..". Empty and "." components are dropped first.
    static std::optional<std::vector<std::string>> safeParts(std::string_view path);

    // Whether another writer holds the part file `name` in the folder open
    // as `folder` (a descriptor). Nothing there: false. One that cannot be
    // opened or locked: true. A leftover nobody holds is deleted: false.
    static bool partInUse(int folder, const std::string& name);
    static bool partInUse(const std::filesystem::path& partFile);

    // Remembers the last number uniqueName() gave each name in a folder, so
    // that the next file of that name starts counting after it: a batch of
    // many files of one name then costs a few looks per file instead of one
    // per earlier file. Safe from any thread.
    class Numbers
    {
    public:
        void forget();

    private:
        friend class TransferNames;
        std::uint64_t last(const std::string& key) const;
        void remember(const std::string& key, std::uint64_t number);

        mutable std::mutex m_mutex;
        std::map<std::string, std::uint64_t> m_last;  // Guarded by m_mutex.
    };

    // A name free in `folder`: `name` itself when no entry (not even a
    // dangling link) and no part file in use or held has it, else "stem (n)ext" for
    // the first n from 1 that is free ("report (1).pdf"; a folder keeps its
    // dots: "a.b (1)"). Stale part files met on the way are deleted.
    static std::string uniqueName(const std::string& name, const std::filesystem::path& folder,
                                  bool isFile);
    // The same in the folder open as `folder`; with `numbers`, counting
    // starts after the number last given to this name there.
    static std::string uniqueName(const std::string& name, int folder, bool isFile,
                                  Numbers* numbers = nullptr);

    // The files to send for a selection of files and folders, in the
    // selection's order: a file as itself, named by its last component; a
    // folder as every regular file below it (symbolic links inside are not
    // followed), sorted by relative path. Relative paths are in NFC with
    // every "\" turned into "_". Entries that cannot be read are left out.
    // When `stop` is requested while listing, the result is empty.
    static std::vector<TransferItem> items(const std::vector<std::filesystem::path>& selection,
                                           const std::stop_token& stop = {});

    // The folder to open for the user: `folder` when lstat shows a directory,
    // else `fallback`. A received folder's name came from the peer, and by
    // the time it is opened something else may stand there: a file, or a link
    // leading anywhere.
    static std::filesystem::path realFolderOr(const std::filesystem::path& folder,
                                              const std::filesystem::path& fallback);
};

}  // namespace kit
