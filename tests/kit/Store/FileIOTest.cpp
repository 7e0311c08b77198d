/*
 * Tests for FileIO and randomUuidText. writeAtomically writes a temporary, syncs it, renames it
 * over the target, then syncs the folder. The tests check the 0600 mode, the returned stat,
 * cleanup of the temporary after a failure, the sync order, and that a killed writer never leaves
 * a torn file. readWhole is checked on missing files, large files, symlinks, pipes, devices and
 * size limits. temporariesOf must find only the leftover names the writer itself uses, and
 * flock-based lockFile must give exclusive and shared locking.
 */
#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Store/FileIO.hpp"
#include "kit/Store/RandomUuid.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Store/StoreTestSupport.hpp"
#include "tests/support/Util/RecordedSyncs.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using test::modeOf;
using test::readText;
using test::thrownBy;

namespace fs = std::filesystem;

// Counts directory entries. Tests use it to show that no temporary file was left beside the
// target.
std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(RandomUuid, StandardUpperCaseForm)
{
    const std::string a = randomUuidText();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        // These are the hyphen positions of the 8-4-4-4-12 UUID layout. Every other character must
        // be an uppercase hex digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-');
        } else {
            EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F'));
        }
    }
    // Index 14 holds the version digit, and '4' marks a random UUID.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, randomUuidText());
}

TEST(FileIO, WriteAtomicallyCreatesAndReplacesWithOwnerOnlyMode)
{
    test::TempDir dir;
    const fs::path target = dir / "settings.json";

    const struct stat first = FileIO::writeAtomically(std::string_view("first"), target);
    EXPECT_EQ(readText(target), "first");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(first.st_size, 5);

    // The mode is widened first, so the check below proves that a rewrite sets the mode back to
    // 0600 and does not keep the old mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    const struct stat second = FileIO::writeAtomically(std::string_view("second!"), target);
    struct stat now
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    // The returned status is that of the file now in place.
    EXPECT_EQ(second.st_ino, now.st_ino);
    EXPECT_EQ(second.st_size, now.st_size);
    EXPECT_EQ(second.st_mtim.tv_sec, now.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
    EXPECT_EQ(readText(target), "second!");
    EXPECT_EQ(modeOf(target), 0600u);

    // Empty contents are allowed and give an empty file.
    FileIO::writeAtomically(std::string_view(), target);
    EXPECT_EQ(readText(target), "");
    // Only the target is left, with no temporary beside it.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileIO, WriteIntoMissingFolderFailsAndLeavesNothing)
{
    test::TempDir dir;
    EXPECT_EQ(thrownBy([&] {
                  FileIO::writeAtomically(std::string_view("x"), dir / "missing" / "a.json");
              }),
              TollivaneError::io("write a.json", ENOENT));
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(FileIO, FailingRenameKeepsTheOldFileAndRemovesTheTemporary)
{
    test::TempDir dir;
    // A directory in the target's place makes only the rename fail.
    fs::create_directory(dir / "target");
    std::ofstream(dir / "target" / "keep") << "kept";

    // A rename onto a non-empty directory fails with EISDIR after the temporary is fully written.
    EXPECT_EQ(thrownBy([&] { FileIO::writeAtomically(std::string_view("new"), dir / "target"); }),
              TollivaneError::io("rename", EISDIR));
    // The single entry is the directory "target": the temporary was removed after the failed
    // rename.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_EQ(readText(dir / "target" / "keep"), "kept");
}

// The rename is on the disk only once its folder is synced: the file is
// synced before the rename, and the folder after it.
TEST(FileIO, WriteAtomicallySyncsTheFolderAfterTheRename)
{
    test::TempDir dir;
    const fs::path target = dir / "settings.json";
    FileIO::writeAtomically(std::string_view("old"), target);

    test::RecordedSyncs syncs;
    FileIO::writeAtomically(std::string_view("new"), target,
                            syncs.handler([&] { return readText(target) == "new"; }));
    const auto calls = syncs.calls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_FALSE(calls[0].folder);
    EXPECT_FALSE(calls[0].probe) << "the file was synced after it took the old one's place";
    EXPECT_TRUE(test::RecordedSyncs::isOf(calls[0], target.c_str()));
    EXPECT_TRUE(calls[1].folder);
    EXPECT_TRUE(calls[1].probe) << "the folder was synced before the rename";
    EXPECT_TRUE(test::RecordedSyncs::isOf(calls[1], dir.path().c_str()));
}

// A folder that cannot be synced fails the write, though the new file is in
// place: the caller keeps the change as unsaved. A file system that has no
// folder sync at all is no failure.
TEST(FileIO, AFolderThatCannotBeSyncedFailsTheWrite)
{
    // EIO must fail the write. EINVAL, which a file system without folder sync returns, must be
    // ignored.
    const struct
    {
        const char* name;
        int error;
        std::optional<TollivaneError> thrown;
    } cases[] = {
        {"the disk fails", EIO, TollivaneError::io("sync folder", EIO)},
        {"a file system without folder sync", EINVAL, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path target = dir / "secrets.json";
        FileIO::writeAtomically(std::string_view("old"), target);
        test::RecordedSyncs syncs;
        EXPECT_EQ(thrownBy([&] {
                      FileIO::writeAtomically(std::string_view("new"), target,
                                              syncs.handler({}, c.error));
                  }),
                  c.thrown);
        EXPECT_EQ(readText(target), "new");
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

TEST(FileIO, KilledWriterLeavesOldOrNewFileWhole)
{
    test::TempDir dir;
    const fs::path target = dir / "big.json";
    // The two versions differ in length (4 MiB and 3 MiB), so any mix of the two shows as a wrong
    // size or a wrong byte.
    const std::string a(4 << 20, 'a');
    const std::string b(3 << 20, 'b');
    FileIO::writeAtomically(a, target);

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The writer alternates between b and a while it loops. Whenever it is killed, the file
        // must equal one of them whole.
        test::killWhileLooping([&](int i) { FileIO::writeAtomically(i % 2 == 0 ? b : a, target); });
        const std::string now = readText(target);
        EXPECT_TRUE(now == a || now == b) << "partial file of " << now.size() << " bytes";
    }
}

TEST(FileIO, ReadWhole)
{
    test::TempDir dir;
    // A missing file gives no text, but it is not marked unfit.
    EXPECT_FALSE(FileIO::readWhole(dir / "none").text);
    EXPECT_FALSE(FileIO::readWhole(dir / "none").unfit);
    std::string big(100000, 'z');
    // An embedded NUL checks that the read is binary and not cut at the first zero byte.
    big[5] = '\0';
    std::ofstream(dir / "big", std::ios::binary) << big;
    EXPECT_EQ(FileIO::readWhole(dir / "big").text, big);
    fs::create_symlink(dir / "big", dir / "link");
    EXPECT_EQ(FileIO::readWhole(dir / "link").text, big);
    // A limit equal to the file's size still reads it. Only a file larger than the limit is
    // refused.
    EXPECT_EQ(FileIO::readWhole(dir / "big", big.size()).text, big);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(thrownBy([&] { FileIO::readWhole(dir / "folder"); }),
              TollivaneError::io("read folder", EISDIR));
}

TEST(FileIO, ReadWholeLeavesWhatIsNoFileOrTooLargeUnread)
{
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    std::ofstream(dir / "big", std::ios::binary) << std::string(1001, 'z');
    struct Case
    {
        const char* name;
        std::size_t limit;
    };
    // A pipe without a writer would block a plain read for ever, and
    // /dev/zero would fill memory.
    for (const auto& [name, limit] :
         {Case{"pipe", FileIO::kReadLimit}, Case{"zero", FileIO::kReadLimit}, Case{"big", 1000}}) {
        SCOPED_TRACE(name);
        const FileIO::Whole whole = FileIO::readWhole(dir / name, limit);
        EXPECT_TRUE(whole.unfit);
        EXPECT_FALSE(whole.text);
    }
}

TEST(FileIO, TemporariesOfAFileAreThoseItsWritesLeave)
{
    test::TempDir dir;
    const fs::path target = dir / "settings.json";
    // Only the first name matches all the rules: a leading dot, the target's own name, and an
    // uppercase UUID suffix. The others fail on a short suffix, lowercase, another file's name or
    // a missing dot.
    for (const char* name :
         {".settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", ".settings.json.0123",
          ".settings.json.e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
          ".secrets.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
          "settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        std::ofstream(dir / name) << "x";
    }
    EXPECT_EQ(FileIO::temporariesOf(target),
              std::vector<fs::path>{dir / ".settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F"});
}

TEST(FileIO, LockFileExcludesOthersAndIsReleasedByClosing)
{
    test::TempDir dir;
    const fs::path path = dir / "settings.lock";

    // With 0 as the last argument no lock is returned, yet the lock file is still created with
    // mode 0600.
    EXPECT_FALSE(FileIO::lockFile(path, LOCK_EX, 0));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);

    UniqueFd held = FileIO::lockFile(path, LOCK_EX, 1);
    ASSERT_TRUE(held);
    // flock locks belong to the open file, so a second open here competes
    // just as another process would.
    EXPECT_FALSE(FileIO::lockFile(path, LOCK_EX, 2));
    // On failure errno tells a busy lock (EWOULDBLOCK) apart from other errors.
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(FileIO::lockFile(path, LOCK_SH, 1));
    // Closing the descriptor releases the lock. No explicit unlock is needed.
    held.reset();
    UniqueFd shared = FileIO::lockFile(path, LOCK_SH, 1);
    EXPECT_TRUE(shared);
    // Shared locks coexist, but an exclusive request fails while any shared lock is held.
    EXPECT_TRUE(FileIO::lockFile(path, LOCK_SH, 1));
    EXPECT_FALSE(FileIO::lockFile(path, LOCK_EX, 1));

    // A lock file in a missing folder cannot be created, so no lock is returned.
    EXPECT_FALSE(FileIO::lockFile(dir / "missing" / "x.lock", LOCK_EX, 3));
}

}  // namespace
}  // namespace kit
