#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kit/Util/UniqueFd.hpp"

namespace kit {

// A folder held open by descriptor, and the file calls of receiving made
// relative to it. Below the receive folder every folder is opened without
// following symbolic links, so a link swapped in locally for a folder can
// never lead a write, a rename or a removal out of the receive folder.
//
// Names given to the members are single components (no "/"). Errors are
// TollivaneError::io values named after the failing call. A value owned by
// one thread at a time; the calls themselves are safe from any thread.
class FolderDescriptor
{
public:
    // How a rename that must not replace is tried; each way falls back to
    // the next where the file system refuses it.
    enum class RenameWay
    {
        // renameat2() with RENAME_NOREPLACE.
        exclusive,
        // A hard link under the new name, then the old name removed: atomic,
        // and it fails when the new name exists.
        link,
        // The new name looked up, then a plain rename: a file that appears
        // in between is replaced. Only where hard links are refused.
        checkThenRename,
    };

    FolderDescriptor() = default;

    // Opens `path`, following links: the receive folder itself may be a
    // link the user made. Throws io("open").
    static FolderDescriptor open(const std::filesystem::path& path);

    // Creates the folder `name` (mode 0755). False when something already
    // has that name; throws io("mkdir") for any other failure.
    bool makeFolder(const std::string& name) const;
    // Opens the folder `name`, never through a link. Nothing when it does
    // not exist; throws io("open") when it is no real folder or cannot be
    // opened.
    std::optional<FolderDescriptor> folder(const std::string& name) const;
    // Opens the folder `name`, creating it when missing; `made` tells
    // whether this call created it.
    FolderDescriptor folder(const std::string& name, bool& made) const;

    // A new empty file `name` (mode 0644, write only), exclusively locked
    // with flock() before any other process can open it: it is made
    // unnamed (O_TMPFILE) and linked in, or, where the file system cannot do
    // that, created exclusively and locked at once. An empty descriptor when
    // something already has that name; throws io("open") otherwise.
    UniqueFd createLocked(const std::string& name) const;
    // A new empty file without a name (O_TMPFILE, mode 0644), exclusively
    // locked; an empty descriptor where the file system cannot make one. It
    // is open for reading too, so that its bytes can be carried over to a
    // named file where it cannot be linked in. Throws io("open") for any other failure.
    UniqueFd createUnnamedLocked() const;
    // Gives the file open as `file` the name `name`, never replacing
    // anything: 0, EEXIST when something has that name, or the errno of the
    // failure.
    int linkIn(int file, const std::string& name) const;

    // Renames `from` to `to` without ever replacing `to`: 0, EEXIST when
    // `to` exists, or the errno of the failure. `start` is for tests.
    int renameNoReplace(const std::string& from, const std::string& to,
                        RenameWay start = RenameWay::exclusive) const;

    // Removes the file `name`; errors are ignored.
    void removeFile(const std::string& name) const;
    // Removes the folder `name` when it is empty; errors are ignored.
    void removeEmptyFolder(const std::string& name) const;

    int get() const { return m_fd.get(); }
    bool valid() const { return m_fd.valid(); }

private:
    explicit FolderDescriptor(UniqueFd fd) : m_fd(std::move(fd)) {}

    UniqueFd m_fd;
};

}  // namespace kit
