/*
 * Tests for Base64 and FileSecretStore. Secrets live in a JSON object of base64 strings, created
 * with mode 0600 on the first set, with a separate lock file next to it. Every call rereads the
 * file. A set updates it under the lock and writes it atomically. A malformed or unreadable file
 * fails every call and is never overwritten. Forked processes check that concurrent setters lose
 * nothing and that a set waits for, or gives up on, a lock held elsewhere.
 */
#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Store/Base64.hpp"
#include "kit/Store/FileIO.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Store/StoreTestSupport.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using test::exitedCleanly;
using test::modeOf;
using test::readText;
using test::thrownBy;
using test::writeText;

namespace fs = std::filesystem;

// Copies text into bytes so the expected values can be written as string literals.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Waits for a child process and says whether it exited with status 0.

TEST(Base64, EncodeAndStrictDecode)
{
    struct Case
    {
        std::string_view text;
        std::optional<std::string_view> bytes;
    };
    // Decoding is strict: the length must be a multiple of four, padding may appear only at the
    // end, and no whitespace or URL-safe letters are allowed. Each valid case must also encode
    // back to the same text.
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zg=", std::nullopt},  // length not a multiple of four
        {"Zg", std::nullopt},
        {"Zm9v\n", std::nullopt},  // nothing is skipped
        {" Zm9v", std::nullopt},
        {"Zm=v", std::nullopt},  // padding inside
        {"Z===", std::nullopt},
        {"====", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm9-", std::nullopt},  // URL alphabet
        {"Zm9_", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto decoded = Base64::decode(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(decoded.has_value());
            continue;
        }
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytesOf(*c.bytes));
        EXPECT_EQ(Base64::encode(*decoded), c.text);
    }
}

TEST(FileSecretStore, FirstSetCreatesOwnerOnlyFilesAndValuesRoundTrip)
{
    test::TempDir dir;
    FileSecretStore store(dir / "secrets.json");
    // Reading before the first set gives nothing and creates neither the secrets file nor the lock
    // file.
    EXPECT_EQ(store.get("identity"), std::nullopt);
    EXPECT_FALSE(store.contains("identity"));
    EXPECT_FALSE(fs::exists(dir / "secrets.json"));
    EXPECT_FALSE(fs::exists(dir / "secrets.lock"));

    const Bytes key = {0, 1, 2, 0xff, 0x80, 0};
    store.set("identity", key);
    EXPECT_EQ(modeOf(dir / "secrets.json"), 0600u);
    EXPECT_EQ(modeOf(dir / "secrets.lock"), 0600u);
    // The value is stored as a base64 string member of a compact JSON object.
    EXPECT_EQ(readText(dir / "secrets.json"), R"({"identity":"AAEC/4AA"})");
    EXPECT_EQ(store.get("identity"), key);
    EXPECT_TRUE(store.contains("identity"));

    // An empty value is stored and read back as empty bytes, which is distinct from an absent
    // secret.
    store.set("trust.a", Bytes{});
    EXPECT_EQ(store.get("trust.a"), Bytes{});
    store.set("identity", Bytes{9});
    EXPECT_EQ(store.get("identity"), Bytes{9});

    // A second store on the same file sees the same secrets: nothing is cached.
    FileSecretStore other(dir / "secrets.json");
    EXPECT_EQ(other.get("identity"), Bytes{9});
    other.set("identity", std::nullopt);
    EXPECT_FALSE(store.contains("identity"));
    EXPECT_TRUE(store.contains("trust.a"));

    // Removing a missing secret rewrites the file unchanged.
    const std::string before = readText(dir / "secrets.json");
    // Removing an absent name still succeeds.
    store.set("nothing", std::nullopt);
    EXPECT_EQ(readText(dir / "secrets.json"), before);
}

TEST(FileSecretStore, MemberThatIsNotBase64IsPresentButGivesNothing)
{
    test::TempDir dir;
    writeText(dir / "secrets.json", R"({"passwordKey":"not base64!","ok":"AQI="})");
    FileSecretStore store(dir / "secrets.json");
    // A member that is not valid base64 gives nothing from get, but contains still reports it.
    EXPECT_EQ(store.get("passwordKey"), std::nullopt);
    EXPECT_TRUE(store.contains("passwordKey"));
    EXPECT_EQ(store.get("ok"), (Bytes{1, 2}));
    // Other secrets stay writable, and the odd member is kept as it was.
    store.set("ok", Bytes{3});
    EXPECT_TRUE(store.contains("passwordKey"));
    EXPECT_EQ(store.get("ok"), Bytes{3});
}

TEST(FileSecretStore, MalformedFileFailsEveryCallAndIsNeverOverwritten)
{
    // The cases cover text that is not JSON, JSON that is not an object, members that are not
    // strings, trailing text and invalid UTF-8. All count as malformed.
    const std::string cases[] = {
        "",
        "{",
        "[]",
        "null",
        "\"text\"",
        R"({"a":1})",
        R"({"a":null})",
        R"({"a":["AQI="]})",
        R"({"a":"AQI="} trailing)",
        "{\"a\":\"\xff\"}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        writeText(dir / "secrets.json", text);
        FileSecretStore store(dir / "secrets.json");
        const TollivaneError expected = TollivaneError::io("decode secrets.json", EILSEQ);
        EXPECT_EQ(thrownBy([&] { store.get("a"); }), expected);
        EXPECT_EQ(thrownBy([&] { store.contains("a"); }), expected);
        EXPECT_EQ(thrownBy([&] { store.set("a", Bytes{1}); }), expected);
        EXPECT_EQ(thrownBy([&] { store.set("a", std::nullopt); }), expected);
        // Neither of the failed sets changed the file.
        EXPECT_EQ(readText(dir / "secrets.json"), text);
    }
}

TEST(FileSecretStore, UnreadableFileFailsWithItsErrno)
{
    test::TempDir dir;
    fs::create_directory(dir / "secrets.json");
    FileSecretStore store(dir / "secrets.json");
    // The error context names the file, and the errno comes from the failed read.
    EXPECT_EQ(thrownBy([&] { store.get("a"); }), TollivaneError::io("read secrets.json", EISDIR));
}

TEST(FileSecretStore, APipeInPlaceOfTheFileFailsEveryCallWithoutBlocking)
{
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "secrets.json").c_str(), 0600), 0);
    FileSecretStore store(dir / "secrets.json");
    // The pipe is refused with EINVAL instead of being read, so no call blocks waiting for a
    // writer.
    const TollivaneError expected = TollivaneError::io("read secrets.json", EINVAL);
    EXPECT_EQ(thrownBy([&] { store.get("a"); }), expected);
    EXPECT_EQ(thrownBy([&] { store.set("a", Bytes{1}); }), expected);
    // The set did not replace the pipe with a regular file.
    EXPECT_EQ(fs::status(dir / "secrets.json").type(), fs::file_type::fifo);
}

TEST(FileSecretStore, TwoProcessesSettingAtOnceLoseNothing)
{
    test::TempDir dir;
    int gate[2];
    // Each child blocks reading the gate until the parent closes the write end. The read then
    // ends, so both children start writing at once.
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // The child leaves with _exit, which skips exit handlers, and its status reports whether
        // every set succeeded.
        if (children[c] == 0) {
            ::close(gate[1]);
            char byte = 0;
            // Both start when the parent closes the gate.
            (void)!::read(gate[0], &byte, 1);
            try {
                FileSecretStore store(dir / "secrets.json");
                for (int i = 0; i < 50; ++i) {
                    const std::string name = "trust." + std::to_string(c) + "." + std::to_string(i);
                    store.set(name,
                              Bytes{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(i)});
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_TRUE(exitedCleanly(children[0]));
    EXPECT_TRUE(exitedCleanly(children[1]));

    // All 100 names must be present. A read-modify-write that was not serialised by the lock would
    // drop the other process's names.
    FileSecretStore store(dir / "secrets.json");
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 50; ++i) {
            const std::string name = "trust." + std::to_string(c) + "." + std::to_string(i);
            SCOPED_TRACE(name);
            EXPECT_EQ(store.get(name),
                      (Bytes{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(i)}));
        }
    }
}

// A child process that holds "secrets.lock" until told to let go. Before it
// lets go it replaces the secrets file with one of its own, so a writer that
// did not wait for the lock loses its secret.
class LockHolder
{
public:
    // The constructor returns only after the child reports over the pipe that it holds the lock. A
    // 'y' from the child is expected, or the test fails.
    explicit LockHolder(const fs::path& dir)
    {
        int locked[2];
        EXPECT_EQ(::pipe(locked), 0);
        EXPECT_EQ(::pipe(m_release), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(locked[0]);
            ::close(m_release[1]);
            UniqueFd lock = FileIO::lockFile(dir / "secrets.lock", LOCK_EX, 1);
            (void)!::write(locked[1], lock ? "y" : "n", 1);
            char byte = 0;
            // The byte 'w' makes the child replace the secrets file while it still holds the lock.
            // Any other byte, or a closed pipe, lets it exit without writing.
            if (::read(m_release[0], &byte, 1) == 1 && byte == 'w') {
                FileIO::writeAtomically(std::string_view(R"({"holder":"AQ=="})"),
                                        dir / "secrets.json");
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(m_release[0]);
        char byte = 0;
        EXPECT_EQ(::read(locked[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        ::close(locked[0]);
    }
    ~LockHolder() { release(false); }

    // Writes one byte, then waits for the child's exit. A second call does nothing because the pid
    // is set to -1.
    void release(bool writeFirst)
    {
        if (m_pid <= 0) {
            return;
        }
        (void)!::write(m_release[1], writeFirst ? "w" : "x", 1);
        ::close(m_release[1]);
        EXPECT_TRUE(exitedCleanly(m_pid));
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
};

TEST(FileSecretStore, SetWaitsForAnotherProcessHoldingTheLock)
{
    test::TempDir dir;
    FileSecretStore store(dir / "secrets.json");
    LockHolder holder(dir.path());
    std::optional<TollivaneError> error;
    // The set runs on a thread because it waits for the lock, which the holder frees only in
    // release below.
    std::thread writer([&] { error = thrownBy([&] { store.set("mine", Bytes{2}); }); });
    holder.release(true);
    writer.join();
    EXPECT_EQ(error, std::nullopt);
    // Both secrets being present shows the set reread the file after it got the lock, rather than
    // before.
    EXPECT_EQ(store.get("holder"), Bytes{1});
    EXPECT_EQ(store.get("mine"), Bytes{2});
}

TEST(FileSecretStore, SetFailsWhenTheLockIsNeverFree)
{
    test::TempDir dir;
    FileSecretStore store(dir / "secrets.json");
    store.set("old", Bytes{1});
    const std::string before = readText(dir / "secrets.json");
    LockHolder holder(dir.path());
    // The holder keeps the lock for the whole set, so the set gives up with EWOULDBLOCK and leaves
    // the file as it was.
    EXPECT_EQ(thrownBy([&] { store.set("new", Bytes{2}); }),
              TollivaneError::io("lock secrets.lock", EWOULDBLOCK));
    EXPECT_EQ(readText(dir / "secrets.json"), before);
}

}  // namespace
}  // namespace kit
