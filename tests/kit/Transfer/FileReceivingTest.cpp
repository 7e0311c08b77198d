#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/Incoming.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/ChildTest.hpp"
#include "tests/support/Util/LockHolder.hpp"
#include "tests/support/Util/RecordedSyncs.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using Status = TransferStatus;
using testing::StartsWith;

const std::string kCouldNotSave = "The other computer could not save the file: ";
constexpr double kPatience = 10;  // seconds of real time a test waits for the engine

Status failed(const std::string& text) { return Status{Status::Failed{false, text}}; }

RawMessage accept(std::uint32_t id) { return RawMessage::of(FileAccept{id}); }
RawMessage done(std::uint32_t id) { return RawMessage::of(FileDone{id}); }
RawMessage cancel(std::uint32_t id, const std::string& text)
{
    return RawMessage::of(FileCancel{id, text});
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `root`, relative, sorted; folders end in "/".
std::vector<std::string> treeOf(const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string name = it->path().lexically_relative(root).string();
        if (it->is_directory(error) && !it->is_symlink(error)) {
            name += "/";
        }
        entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool hasPartFile(const fs::path& root)
{
    const auto entries = treeOf(root);
    return std::any_of(entries.begin(), entries.end(),
                       [](const std::string& entry) { return entry.ends_with(".tollivane-part"); });
}

// The messages a transfer sent and the statuses it reported, and a way to
// wait for them. Shared with the engine's threads.
struct Record
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RawMessage> sent;  // Guarded by mutex.
    std::vector<Status> statuses;  // Guarded by mutex.

    static FileTransfer::StatusHandler recorder(const std::shared_ptr<Record>& record)
    {
        return [record](const Status& status) {
            {
                std::lock_guard lock(record->mutex);
                record->statuses.push_back(status);
            }
            record->changed.notify_all();
        };
    }

    bool waitFor(const std::function<bool()>& ready)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(kPatience), ready);
    }
    std::vector<RawMessage> awaitSent(std::size_t count)
    {
        waitFor([&] { return sent.size() >= count; });
        std::lock_guard lock(mutex);
        return sent;
    }
    std::optional<Status> awaitFailure()
    {
        const auto isFailure = [this] {
            return std::find_if(statuses.begin(), statuses.end(), [](const Status& status) {
                       return status.isFailed();
                   }) != statuses.end();
        };
        waitFor(isFailure);
        std::lock_guard lock(mutex);
        for (const auto& status : statuses) {
            if (status.isFailed()) {
                return status;
            }
        }
        return std::nullopt;
    }
};

// A transfer receiving into <temporary folder>/Downloads (or a given folder)
// over a recording link, on a clock that never moves.
struct Receiver
{
    explicit Receiver(FileTransfer::Options options = {}, std::optional<fs::path> into = {})
        : folder(into ? *into : base / "Downloads")
    {
        FileTransfer::Link link;
        link.send = [record = record](RawMessage message) {
            {
                std::lock_guard lock(record->mutex);
                record->sent.push_back(std::move(message));
            }
            record->changed.notify_all();
        };
        link.isClosed = [] { return false; };
        options.clock = std::make_shared<ManualClock>(100);
        transfer = FileTransfer::create(std::move(link), folder, std::move(options));
        transfer->setOnStatus(Record::recorder(record));
    }
    ~Receiver()
    {
        // Nothing of the engine may run on once the folder is gone.
        transfer->close();
        transfer->waitForCleanUps(kPatience);
        FileTransfer::waitForDiscards(kPatience);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void start(std::uint32_t id, std::uint32_t batch, std::int64_t size, const std::string& path,
               int index = 0, int count = 1)
    {
        transfer->handle(
            RawMessage::of(FileStart{id, batch, size, static_cast<std::uint16_t>(index),
                                     static_cast<std::uint16_t>(count), path}));
    }
    void data(std::uint32_t id, const Bytes& bytes)
    {
        transfer->handle(RawMessage::of(FileData{id, bytes}));
    }
    void end(std::uint32_t id) { transfer->handle(RawMessage::of(FileEnd{id})); }
    void peerCancel(std::uint32_t id, const std::string& reason)
    {
        transfer->handle(RawMessage::of(FileCancel{id, reason}));
    }
    std::size_t sentCount()
    {
        std::lock_guard lock(record->mutex);
        return record->sent.size();
    }
    // The next message the engine sends.
    std::optional<RawMessage> awaitNext(std::size_t before)
    {
        const auto sent = record->awaitSent(before + 1);
        return sent.size() > before ? std::optional<RawMessage>(sent[before]) : std::nullopt;
    }

    // Sends one whole file as a sender does and returns the engine's
    // replies: the accept (or refusal) and then the done (or cancel).
    std::vector<RawMessage> receiveFile(std::uint32_t id, std::uint32_t batch,
                                        const std::string& path, const Bytes& bytes, int index = 0,
                                        int count = 1)
    {
        std::vector<RawMessage> replies;
        const std::size_t before = sentCount();
        start(id, batch, static_cast<std::int64_t>(bytes.size()), path, index, count);
        auto reply = awaitNext(before);
        if (!reply) {
            return replies;
        }
        replies.push_back(*reply);
        if (*reply != accept(id)) {
            return replies;
        }
        data(id, bytes);
        end(id);
        if ((reply = awaitNext(before + 1))) {
            replies.push_back(*reply);
        }
        return replies;
    }

    test::TempDir base;
    const fs::path folder;
    const std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<FileTransfer> transfer;
};

bool isFolder(int fd)
{
    struct stat status = {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// A sync handler that holds every flush of a file until released; folders
// are synced at once.
struct HeldSync
{
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;        // Guarded by mutex.
    bool released = false;  // Guarded by mutex.

    Incoming::Sync handler()
    {
        return [this](int fd) {
            if (isFolder(fd)) {
                return 0;
            }
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            return 0;
        };
    }
    bool awaitEntered(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(kPatience),
                                [&] { return entered >= count; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

std::string realPath(const fs::path& path)
{
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), ::free);
    return real ? std::string(real.get()) : std::string();
}

TEST(FileReceiving, HostilePathsLandInsideOrAreRefused)
{
    std::string deep;
    for (int i = 0; i < 64; ++i) {
        deep += i == 0 ? "d" : "/d";
    }
    const struct
    {
        std::string path;
        std::optional<std::string> lands;  // nothing: refused
    } cases[] = {
        {"../x", std::nullopt},
        {"a/../../b", std::nullopt},
        {"..\\x", std::nullopt},
        {"a\\..\\..\\b", std::nullopt},
        {"", std::nullopt},
        {"./.", std::nullopt},
        {deep + "/d", std::nullopt},
        {deep, deep},
        {"/etc/passwd", "etc/passwd"},
        {"\\etc\\passwd", "etc/passwd"},
        {"C:\\Windows\\win.ini", "C_/Windows/win.ini"},
        {".. /x", "_/x"},
        {"..\u00A0\u00A0/x", "_/x"},
        {"...", "_"},
        {"CON/aux.txt", "_CON/_aux.txt"},
        {"nul", "_nul"},
        {"a\x01"
         "b/c\x7F",
         "a_b/c_"},
        {"line\u2028break", "line_break"},
        {"x.tollivane-part", "x_tollivane-part"},
        {"dir.TOLLIVANE-PART/y", "dir_TOLLIVANE-PART/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Receiver receiver;
        fs::create_directory(receiver.base / "outside");
        const auto replies = receiver.receiveFile(1, 1, c.path, bytesOf("abc"));
        if (c.lands) {
            EXPECT_EQ(replies, (std::vector<RawMessage>{accept(1), done(1)}));
            const fs::path file = receiver.folder / *c.lands;
            EXPECT_EQ(contents(file), "abc");
            EXPECT_THAT(realPath(file), StartsWith(realPath(receiver.folder) + "/"));
        } else {
            EXPECT_EQ(replies, (std::vector<RawMessage>{cancel(1, "Invalid file name.")}));
            EXPECT_EQ(receiver.record->awaitFailure(), failed("Invalid file name."));
            EXPECT_FALSE(fs::exists(receiver.folder));
        }
        // Nothing beside the receive folder.
        const auto tree = treeOf(receiver.base.path());
        EXPECT_TRUE(std::all_of(tree.begin(), tree.end(), [](const std::string& entry) {
            return entry == "outside/" || entry.starts_with("Downloads/");
        }));
        EXPECT_FALSE(hasPartFile(receiver.base.path()));
    }
}

TEST(FileReceiving, LinksInTheReceiveFolderLeadNowhereElse)
{
    Receiver receiver;
    const fs::path outside = receiver.base / "outside";
    fs::create_directories(outside);
    fs::create_directories(receiver.folder);
    fs::create_directory_symlink(outside, receiver.folder / "link");

    // A link of the top-level name is taken like any entry.
    EXPECT_EQ(receiver.receiveFile(1, 1, "link/x.txt", bytesOf("x")),
              (std::vector<RawMessage>{accept(1), done(1)}));
    EXPECT_EQ(contents(receiver.folder / "link (1)" / "x.txt"), "x");

    // A folder swapped for a link while its batch is being received.
    EXPECT_EQ(receiver.receiveFile(2, 2, "t/sub/1.txt", bytesOf("1"), 0, 2),
              (std::vector<RawMessage>{accept(2), done(2)}));
    fs::rename(receiver.folder / "t" / "sub", receiver.base / "moved");
    fs::create_directory_symlink(outside, receiver.folder / "t" / "sub");
    const auto replies = receiver.receiveFile(3, 2, "t/sub/2.txt", bytesOf("2"), 1, 2);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_THAT(replies[0].decode<FileCancel>().reason, StartsWith(kCouldNotSave + "open failed"));
    receiver.transfer->waitForCleanUps(kPatience);

    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(receiver.folder / "t" / "sub"));
    EXPECT_EQ(contents(receiver.base / "moved" / "1.txt"), "1");
}

// A sender on the other end of a real connection: the files of a nested
// batch go one after the other, each waiting for its accept and its done.
TEST(FileReceiving, NestedBatchOverAConnection)
{
    test::SealedPair pair;
    test::TempDir base;
    const fs::path folder = base / "Downloads";
    auto window = std::make_shared<FileRequestWindow>();
    FileTransfer::Options options;
    options.refusal = [window](std::uint32_t batch) { return window->refusal(batch); };
    auto transfer = FileTransfer::create(FileTransfer::linkTo(pair.viewer), folder, options);
    auto record = std::make_shared<Record>();
    transfer->setOnStatus(Record::recorder(record));
    window->open();
    std::thread receiver([&] {
        try {
            while (auto message = pair.viewer->receive()) {
                transfer->handle(*message);
            }
        } catch (const TollivaneError&) {
            // the connection closed at the end of the test
        }
    });

    const struct
    {
        std::string path;
        Bytes bytes;
    } files[] = {
        {"Photos/a.jpg", randomBytes(1024 * 1024 + 7, 1)},
        {"Photos/2024/b.raw", randomBytes(600 * 1024, 2)},
        {"Photos/2024/empty", {}},
        {"Photos/notes/c.txt", bytesOf("notes")},
    };
    // As a sender does: every message on the bulk queue, the starts of the
    // batch first, then each file streamed and ended.
    const int count = static_cast<int>(std::size(files));
    const auto idOf = [](int i) { return static_cast<std::uint32_t>(100 + i); };
    std::vector<RawMessage> replies;
    for (int i = 0; i < count; ++i) {
        pair.host->sendBulk(FileStart{idOf(i), 42, static_cast<std::int64_t>(files[i].bytes.size()),
                                      static_cast<std::uint16_t>(i),
                                      static_cast<std::uint16_t>(count), files[i].path});
    }
    for (int i = 0; i < count; ++i) {
        replies.push_back(pair.host->receive().value_or(RawMessage{}));
    }
    for (int i = 0; i < count; ++i) {
        const Bytes& bytes = files[i].bytes;
        for (std::size_t at = 0; at < bytes.size(); at += FileData::kMaxChunk) {
            const std::size_t end = std::min(bytes.size(), at + FileData::kMaxChunk);
            pair.host->sendBulk(FileData{idOf(i), Bytes(bytes.begin() + static_cast<long>(at),
                                                        bytes.begin() + static_cast<long>(end))});
        }
        pair.host->sendBulk(FileEnd{idOf(i)});
    }
    for (int i = 0; i < count; ++i) {
        replies.push_back(pair.host->receive().value_or(RawMessage{}));
    }
    pair.viewer->close();
    receiver.join();

    std::vector<RawMessage> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back(accept(idOf(i)));
    }
    for (int i = 0; i < count; ++i) {
        expected.push_back(done(idOf(i)));
    }
    EXPECT_EQ(replies, expected);
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(contents(folder / file.path), std::string(file.bytes.begin(), file.bytes.end()));
    }
    EXPECT_EQ(treeOf(folder),
              (std::vector<std::string>{"Photos/", "Photos/2024/", "Photos/2024/b.raw",
                                        "Photos/2024/empty", "Photos/a.jpg", "Photos/notes/",
                                        "Photos/notes/c.txt"}));

    // Files and the folders made for them are marked, where the file system
    // keeps user attributes at all.
    const bool attributesKept =
        ::setxattr(base.path().c_str(), "user.tollivane-probe", "1", 1, 0) == 0;
    for (const char* marked : {"Photos", "Photos/2024", "Photos/a.jpg", "Photos/2024/empty"}) {
        SCOPED_TRACE(marked);
        char value[32] = {};
        const ssize_t length =
            ::getxattr((folder / marked).c_str(), "user.xdg.publisher", value, sizeof value);
        if (attributesKept) {
            EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
                      "Tollivane");
        } else {
            EXPECT_EQ(length, -1);
        }
    }

    std::lock_guard lock(record->mutex);
    ASSERT_FALSE(record->statuses.empty());
    EXPECT_EQ(record->statuses.back(), (Status{Status::Received{count, folder}}));
    EXPECT_TRUE(std::none_of(record->statuses.begin(), record->statuses.end(),
                             [](const Status& status) { return status.isFailed(); }));
    transfer->close();
}

TEST(FileReceiving, FailuresLeaveNoPartFileAndNoEmptyFolder)
{
    const auto fsyncFailed = TollivaneError::io("fsync", EIO).description();
    const auto folderSyncFailed = TollivaneError::io("sync folder", EIO).description();
    const struct
    {
        const char* name;
        bool firstCompletes;
        Incoming::Sync sync;
        std::function<void(Receiver&)> fail;
        std::optional<RawMessage> reply;
        std::string shown;
    } cases[] = {
        {"more data than announced", true, nullptr, [](Receiver& r) { r.data(2, Bytes(11, 'x')); },
         cancel(2, kCouldNotSave + "More data than announced."), "More data than announced."},
        {"one byte short", true, nullptr,
         [](Receiver& r) {
             r.data(2, Bytes(9, 'x'));
             r.end(2);
         },
         cancel(2, kCouldNotSave + "The file arrived incomplete."), "The file arrived incomplete."},
        {"one byte short, alone in its batch", false, nullptr,
         [](Receiver& r) {
             r.data(2, Bytes(9, 'x'));
             r.end(2);
         },
         cancel(2, kCouldNotSave + "The file arrived incomplete."), "The file arrived incomplete."},
        {"cancelled by the sender mid-file", true, nullptr,
         [](Receiver& r) {
             r.data(2, Bytes(5, 'x'));
             r.peerCancel(2, "Stopped by the user.");
         },
         std::nullopt, "Stopped by the user."},
        {"the flush fails", true, [](int fd) { return isFolder(fd) ? 0 : EIO; },
         [](Receiver& r) {
             r.data(2, Bytes(10, 'x'));
             r.end(2);
         },
         cancel(2, kCouldNotSave + fsyncFailed), fsyncFailed},
        // The file had its final name for a moment: it is taken away again.
        {"the folder cannot be synced after the rename", true,
         [](int fd) {
             struct stat status = {};
             return isFolder(fd) && ::fstatat(fd, "x.bin", &status, 0) == 0 ? EIO : 0;
         },
         [](Receiver& r) {
             r.data(2, Bytes(10, 'x'));
             r.end(2);
         },
         cancel(2, kCouldNotSave + folderSyncFailed), folderSyncFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        if (c.firstCompletes) {
            ASSERT_EQ(receiver.receiveFile(1, 7, "keep/done.txt", bytesOf("done"), 0, 2),
                      (std::vector<RawMessage>{accept(1), done(1)}));
        }
        if (c.sync) {
            receiver.transfer->setSyncHandler(c.sync);
        }
        const std::size_t before = receiver.sentCount();
        receiver.start(2, 7, 10, "keep/new/deeper/x.bin", 1, 2);
        ASSERT_EQ(receiver.awaitNext(before), accept(2));
        // Named only with its first bytes.
        EXPECT_FALSE(fs::exists(receiver.folder / "keep/new/deeper/x.bin.tollivane-part"));

        c.fail(receiver);
        EXPECT_EQ(receiver.record->awaitFailure(), failed(c.shown));
        ASSERT_TRUE(receiver.transfer->waitForCleanUps(kPatience));
        const auto sent = receiver.record->awaitSent(0);
        const std::vector<RawMessage> after(sent.begin() + static_cast<long>(before) + 1,
                                            sent.end());
        EXPECT_EQ(after, c.reply ? std::vector<RawMessage>{*c.reply} : std::vector<RawMessage>{});
        const std::vector<std::string> left =
            c.firstCompletes ? std::vector<std::string>{"keep/", "keep/done.txt"}
                             : std::vector<std::string>{};
        EXPECT_EQ(treeOf(receiver.folder), left);
    }
}

// A file of a batch fails while another still arrives in a folder of its
// own, with no bytes yet: the clean-up after the failure leaves that folder,
// so the file arrives whole, instead of meeting a folder taken away.
TEST(FileReceiving, AFailedFileLeavesTheFoldersOfFilesStillArriving)
{
    Receiver receiver;
    // Only the 10-byte file's flush fails.
    receiver.transfer->setSyncHandler([](int fd) {
        struct stat status = {};
        return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 10 ? EIO
                                                                                            : 0;
    });
    receiver.start(1, 7, 10, "Tree/x/one.bin", 0, 2);
    receiver.start(2, 7, 20, "Tree/y/two.bin", 1, 2);
    ASSERT_EQ(receiver.record->awaitSent(2), (std::vector<RawMessage>{accept(1), accept(2)}));

    receiver.data(1, Bytes(10, 'x'));
    receiver.end(1);
    const auto fsyncFailed = TollivaneError::io("fsync", EIO).description();
    EXPECT_EQ(receiver.record->awaitFailure(), failed(fsyncFailed));
    ASSERT_TRUE(receiver.transfer->waitForCleanUps(kPatience));

    receiver.data(2, randomBytes(20, 2));
    receiver.end(2);
    EXPECT_EQ(receiver.record->awaitSent(4),
              (std::vector<RawMessage>{accept(1), accept(2), cancel(1, kCouldNotSave + fsyncFailed),
                                       done(2)}));
    EXPECT_EQ(treeOf(receiver.folder),
              (std::vector<std::string>{"Tree/", "Tree/y/", "Tree/y/two.bin"}));
}

// A received file is on the disk under its final name only once its folder
// is synced too: the part file is synced, renamed, and then its folder.
// A folder made for a batch, at the top or inside, lasts through a power cut
// only once its parent is synced, as a received file's name does once its
// folder is.
TEST(FileReceiving, TheBatchsNewFoldersAndTheFinalRenameAreSynced)
{
    Receiver receiver;
    const fs::path final = receiver.folder / "top" / "inner" / "f.txt";
    test::RecordedSyncs syncs;
    receiver.transfer->setSyncHandler(syncs.handler([&] { return fs::exists(final); }));
    ASSERT_EQ(receiver.receiveFile(1, 1, "top/inner/f.txt", bytesOf("f")),
              (std::vector<RawMessage>{accept(1), done(1)}));

    const auto calls = syncs.calls();
    const struct
    {
        bool folder;
        fs::path of;
        bool finalThere;
    } expected[] = {
        {true, receiver.folder, false},
        {true, receiver.folder / "top", false},
        {false, final, false},
        {true, final.parent_path(), true},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].folder, expected[i].folder);
        EXPECT_TRUE(test::RecordedSyncs::isOf(calls[i], expected[i].of.c_str()));
        EXPECT_EQ(calls[i].probe, expected[i].finalThere);
    }
}

constexpr int kKilledFiles = 24;
constexpr std::size_t kKilledChunk = 16 * 1024;
constexpr int kKilledChunksPerFile = 4;
constexpr std::int64_t kKilledFileSize = kKilledChunk * kKilledChunksPerFile;

// The child of the next test: receives a batch of files into the folder
// that TOLLIVANE_TEST_FOLDER names, as a sender sends them (four files
// admitted ahead of their data, at most four ended files waiting for their
// confirmation), writes a byte to descriptor 3 after each chunk, and waits
// to be killed.
TEST(FileReceivingChild, DISABLED_ReceivesABatchUntilKilled)
{
    if (!test::ChildTest::isChild()) {
        return;
    }
    Receiver receiver({}, fs::path(std::getenv("TOLLIVANE_TEST_FOLDER")));
    const auto idOf = [](int i) { return static_cast<std::uint32_t>(1 + i); };
    const auto begin = [&](int i) {
        receiver.start(idOf(i), 7, kKilledFileSize, "batch/f" + std::to_string(i), i, kKilledFiles);
    };
    constexpr int kAhead = 4;
    for (int i = 0; i < kAhead; ++i) {
        begin(i);
    }
    const Bytes chunk = randomBytes(kKilledChunk, 1);
    for (int i = 0; i < kKilledFiles; ++i) {
        ASSERT_TRUE(receiver.record->waitFor([&] {
            return std::find(receiver.record->sent.begin(), receiver.record->sent.end(),
                             accept(idOf(i))) != receiver.record->sent.end();
        }));
        for (int c = 0; c < kKilledChunksPerFile; ++c) {
            receiver.data(idOf(i), chunk);
            (void)!::write(3, "c", 1);
        }
        receiver.end(idOf(i));
        // Flushes can be slow on a busy machine, and a receiver refuses
        // files beyond its pipeline: a sender waits for confirmations.
        if (const int confirmed = i + 1 - FileTransfer::kMaxUnconfirmed; confirmed >= 0) {
            ASSERT_TRUE(receiver.record->waitFor([&] {
                return std::find(receiver.record->sent.begin(), receiver.record->sent.end(),
                                 done(idOf(confirmed))) != receiver.record->sent.end();
            }));
        }
        if (i + kAhead < kKilledFiles) {
            begin(i + kAhead);
        }
    }
    while (true) {
        ::pause();
    }
}

// A receive killed on the spot leaves no part files of the files admitted
// ahead of their data: only the one it was writing, beside whole ones whose
// rename the kill came before.
TEST(FileReceiving, AKilledReceiveLeavesOnlyThePartFileItWasWriting)
{
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        test::TempDir base;
        const fs::path folder = base / "Downloads";
        int progress[2];
        ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
        const pid_t child =
            test::ChildTest::start("FileReceivingChild.DISABLED_ReceivesABatchUntilKilled",
                                   {progress[1]}, {"TOLLIVANE_TEST_FOLDER=" + folder.string()});
        ::close(progress[1]);
        ASSERT_GT(child, 0);
        // Somewhere else in the batch each round.
        const int chunks = 2 + round * 9;
        int seen = 0;
        char byte = 0;
        while (seen < chunks && ::read(progress[0], &byte, 1) == 1) {
            ++seen;
        }
        ::kill(child, SIGKILL);
        const int status = test::ChildTest::wait(child);
        ::close(progress[0]);
        ASSERT_EQ(seen, chunks);
        ASSERT_TRUE(WIFSIGNALED(status));

        int partial = 0;
        for (const auto& entry : treeOf(folder)) {
            if (!entry.ends_with(".tollivane-part")) {
                continue;
            }
            SCOPED_TRACE(entry);
            const auto size = static_cast<std::int64_t>(fs::file_size(folder / entry));
            EXPECT_GT(size, 0) << "a part file opened ahead was left";
            if (size < kKilledFileSize) {
                ++partial;
            }
        }
        EXPECT_LE(partial, 1);
    }
}

// The folders of a batch that completed are the user's, even once emptied:
// neither a later failed batch nor the close removes them.
TEST(FileReceiving, ACompletedBatchKeepsItsFolders)
{
    Receiver receiver;
    ASSERT_EQ(receiver.receiveFile(1, 1, "kept/sub/f.txt", bytesOf("f")),
              (std::vector<RawMessage>{accept(1), done(1)}));
    fs::rename(receiver.folder / "kept/sub/f.txt", receiver.base / "f.txt");

    const std::size_t before = receiver.sentCount();
    receiver.start(2, 2, 10, "gone/x.bin");
    ASSERT_EQ(receiver.awaitNext(before), accept(2));
    receiver.data(2, Bytes(9, 'x'));
    receiver.end(2);
    EXPECT_EQ(receiver.record->awaitFailure(), failed("The file arrived incomplete."));
    receiver.transfer->close();
    ASSERT_TRUE(receiver.transfer->waitForCleanUps(kPatience));

    EXPECT_EQ(treeOf(receiver.folder), (std::vector<std::string>{"kept/", "kept/sub/"}));
}

TEST(FileReceiving, CloseDuringAFlushRemovesThePartFileWhenTheFlushEnds)
{
    // The held flushes end before the sync handler goes: the receiver waits
    // for them as it goes, and it goes first.
    HeldSync sync;
    Receiver receiver;
    receiver.transfer->setSyncHandler(sync.handler());
    receiver.start(1, 1, 1, "one/f.txt");
    ASSERT_EQ(receiver.awaitNext(0), accept(1));
    receiver.data(1, bytesOf("f"));
    receiver.end(1);
    ASSERT_TRUE(sync.awaitEntered(1));
    const std::size_t before = receiver.sentCount();
    receiver.start(2, 2, 4, "two/deeper/g.txt");
    ASSERT_EQ(receiver.awaitNext(before), accept(2));
    receiver.data(2, bytesOf("gg"));

    receiver.transfer->close();
    EXPECT_TRUE(fs::exists(receiver.folder / "one/f.txt.tollivane-part"));
    EXPECT_FALSE(fs::exists(receiver.folder / "two/deeper/g.txt.tollivane-part"));
    EXPECT_EQ(Incoming::discards().count(), 1);

    sync.release();
    EXPECT_TRUE(FileTransfer::waitForDiscards(kPatience));
    EXPECT_TRUE(receiver.transfer->waitForCleanUps(kPatience));
    EXPECT_EQ(treeOf(receiver.folder), std::vector<std::string>{});
    EXPECT_EQ(receiver.sentCount(), before + 1);
    std::lock_guard lock(receiver.record->mutex);
    EXPECT_TRUE(std::none_of(receiver.record->statuses.begin(), receiver.record->statuses.end(),
                             [](const Status& status) { return status.isFailed(); }));
}

TEST(FileReceiving, TooManyFilesAtOnce)
{
    {
        Receiver receiver;
        for (std::uint32_t id = 1; id <= 4; ++id) {
            const std::size_t before = receiver.sentCount();
            receiver.start(id, 1, 1, "f" + std::to_string(id));
            ASSERT_EQ(receiver.awaitNext(before), accept(id));
        }
        const std::size_t before = receiver.sentCount();
        receiver.start(5, 1, 1, "f5");
        EXPECT_EQ(receiver.awaitNext(before), cancel(5, "Too many files at once."));
        EXPECT_EQ(receiver.record->awaitFailure(), failed("Too many files at once."));
    }
    {
        // Thirteen files completing and three open: the pipeline is full.
        HeldSync sync;
        Receiver receiver;
        receiver.transfer->setSyncHandler(sync.handler());
        for (std::uint32_t id = 1; id <= 16; ++id) {
            const std::size_t before = receiver.sentCount();
            receiver.start(id, 1, 1, "g" + std::to_string(id));
            ASSERT_EQ(receiver.awaitNext(before), accept(id));
            receiver.data(id, bytesOf("x"));
            if (id <= 13) {
                receiver.end(id);
            }
        }
        ASSERT_TRUE(sync.awaitEntered(13));
        const std::size_t before = receiver.sentCount();
        receiver.start(17, 1, 1, "g17");
        EXPECT_EQ(receiver.awaitNext(before), cancel(17, "Too many files at once."));
        sync.release();
    }
}

TEST(FileReceiving, NameCollisions)
{
    Receiver receiver;
    fs::create_directories(receiver.folder / "dir");
    std::ofstream(receiver.folder / "x.txt") << "old";
    std::ofstream(receiver.folder / "dir" / "kept.txt") << "old";
    std::ofstream(receiver.folder / "z.txt.tollivane-part") << "stale";
    test::LockHolder writer(receiver.folder / "y.txt.tollivane-part");

    const struct
    {
        std::string path;
        std::string lands;
    } files[] = {
        {"x.txt", "x (1).txt"},
        {"y.txt", "y (1).txt"},
        {"z.txt", "z.txt"},
    };
    std::uint32_t id = 1;
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(receiver.receiveFile(id, id, file.path, bytesOf(file.path)),
                  (std::vector<RawMessage>{accept(id), done(id)}));
        EXPECT_EQ(contents(receiver.folder / file.lands), file.path);
        ++id;
    }
    // The files of one batch that share a taken top-level folder land in one
    // new folder; the same name twice gets a number.
    for (const char* path : {"dir/a.txt", "dir/sub/b.txt", "dir/a.txt"}) {
        EXPECT_EQ(receiver.receiveFile(id, 50, path, bytesOf(path), 0, 3),
                  (std::vector<RawMessage>{accept(id), done(id)}));
        ++id;
    }
    EXPECT_EQ(
        treeOf(receiver.folder),
        (std::vector<std::string>{"dir (1)/", "dir (1)/a (1).txt", "dir (1)/a.txt", "dir (1)/sub/",
                                  "dir (1)/sub/b.txt", "dir/", "dir/kept.txt", "x (1).txt", "x.txt",
                                  "y (1).txt", "y.txt.tollivane-part", "z.txt"}));
    EXPECT_EQ(contents(receiver.folder / "x.txt"), "old");
}

// Names go by admission, although a part file takes its name only with its
// first bytes: the second of two files of one name wrote first and took the
// plain name.
TEST(FileReceiving, NamesAreChosenInAdmissionOrderWhoeverWritesFirst)
{
    Receiver receiver;
    const std::size_t before = receiver.sentCount();
    receiver.start(1, 7, 5, "same.txt", 0, 2);
    receiver.start(2, 7, 6, "same.txt", 1, 2);
    EXPECT_EQ(receiver.record->awaitSent(before + 2),
              (std::vector<RawMessage>{accept(1), accept(2)}));
    // Admitted, not written: no part file shows yet.
    EXPECT_EQ(treeOf(receiver.folder), std::vector<std::string>{});

    receiver.data(2, bytesOf("second"));
    receiver.end(2);
    EXPECT_EQ(receiver.awaitNext(before + 2), done(2));
    receiver.data(1, bytesOf("first"));
    receiver.end(1);
    EXPECT_EQ(receiver.awaitNext(before + 3), done(1));
    EXPECT_EQ(treeOf(receiver.folder), (std::vector<std::string>{"same (1).txt", "same.txt"}));
    EXPECT_EQ(contents(receiver.folder / "same.txt"), "first");
    EXPECT_EQ(contents(receiver.folder / "same (1).txt"), "second");
}

TEST(FileReceiving, TransfersAtTheSameTimeNeverShareAFolder)
{
    test::TempDir shared;
    constexpr int kTransfers = 6;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < kTransfers; ++i) {
        receivers.push_back(std::make_unique<Receiver>(FileTransfer::Options{}, shared.path()));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kTransfers; ++i) {
        threads.emplace_back([&, i] {
            receivers[static_cast<std::size_t>(i)]->receiveFile(1, 1, "shared/f.txt",
                                                                bytesOf(std::to_string(i)));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::string> seen;
    for (int i = 0; i < kTransfers; ++i) {
        const std::string folder = i == 0 ? "shared" : "shared (" + std::to_string(i) + ")";
        EXPECT_EQ(treeOf(shared / folder), std::vector<std::string>{"f.txt"}) << folder;
        seen.push_back(contents(shared / folder / "f.txt"));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

// Puts this test process in a mount namespace of its own, with private
// mounts (the test runs as root of its user namespace); the reason when it
// cannot.
std::optional<std::string> ownMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "no mount namespace: " + errnoText(errno);
    }
    return std::nullopt;
}

// A small file system of its own, mounted in a mount namespace of this test
// process.
class SmallDisk
{
public:
    SmallDisk()
    {
        if (auto why = ownMountNamespace()) {
            m_why = *why;
            return;
        }
        if (::mount("tollivane-test", m_dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
            m_why = "no tmpfs: " + errnoText(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    fs::path folder() const { return m_dir / "Downloads"; }

private:
    test::TempDir m_dir;
    bool m_mounted = false;
    std::string m_why;
};

// /proc covered by an empty file system in a mount namespace of this test
// process, for as long as the object lives.
class NoProc
{
public:
    NoProc()
    {
        if (auto why = ownMountNamespace()) {
            m_why = *why;
            return;
        }
        if (::mount("tollivane-test", "/proc", "tmpfs", MS_RDONLY, "size=4k") != 0) {
            m_why = "/proc cannot be covered: " + errnoText(errno);
            return;
        }
        m_covered = true;
    }
    ~NoProc()
    {
        if (m_covered) {
            ::umount2("/proc", MNT_DETACH);
        }
    }
    NoProc(const NoProc&) = delete;
    NoProc& operator=(const NoProc&) = delete;

    bool covered() const { return m_covered; }
    const std::string& why() const { return m_why; }

private:
    bool m_covered = false;
    std::string m_why;
};

// A part file without a name is linked in through /proc; without it, the
// file failed at its first bytes.
TEST(FileReceiving, WithoutProcThePartFileIsMadeThePlainWayWithItsFirstBytes)
{
    Receiver receiver;
    NoProc noProc;
    if (!noProc.covered()) {
        GTEST_SKIP() << noProc.why();
    }
    const Bytes bytes = randomBytes(100'000, 5);
    for (const auto& [id, path] : {std::pair<std::uint32_t, std::string>{1, "a.bin"},
                                   std::pair<std::uint32_t, std::string>{2, "dir/b.bin"}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(receiver.receiveFile(id, id, path, bytes),
                  (std::vector<RawMessage>{accept(id), done(id)}));
        EXPECT_TRUE(contents(receiver.folder / path) == std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_FALSE(hasPartFile(receiver.folder / "dir"));

    // An empty file, never written, goes straight to its final name.
    const std::size_t before = receiver.sentCount();
    receiver.start(3, 3, 0, "empty.txt");
    EXPECT_EQ(receiver.awaitNext(before), accept(3));
    receiver.end(3);
    EXPECT_EQ(receiver.awaitNext(before + 1), done(3));
    EXPECT_TRUE(fs::is_regular_file(receiver.folder / "empty.txt"));
    EXPECT_EQ(fs::file_size(receiver.folder / "empty.txt"), 0U);
}

TEST(FileReceiving, FullDisk)
{
    SmallDisk disk;
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why();
    }
    {
        Receiver receiver(FileTransfer::Options{}, disk.folder());
        EXPECT_EQ(receiver.receiveFile(1, 1, "big.bin", Bytes(1000, 'b')),
                  (std::vector<RawMessage>{
                      cancel(1, "There is not enough free disk space on the other computer.")}));
        EXPECT_EQ(receiver.record->awaitFailure(), failed("There is not enough free disk space."));
    }
    {
        // A volume that claims more room than it has: the write fails.
        FileTransfer::Options options;
        options.freeSpace = [](const fs::path&, std::int64_t) {
            return std::optional<std::int64_t>(std::int64_t{1} << 40);
        };
        Receiver receiver(options, disk.folder());
        const std::string noSpace =
            kCouldNotSave + TollivaneError::io("write", ENOSPC).description();
        EXPECT_EQ(receiver.receiveFile(2, 2, "dir/big.bin", Bytes(2 * 1024 * 1024, 'b')),
                  (std::vector<RawMessage>{accept(2), cancel(2, noSpace)}));
        // This computer's full disk is reported here without blaming the
        // other computer; the sender reads that it could not be saved.
        EXPECT_EQ(receiver.record->awaitFailure(),
                  failed(TollivaneError::io("write", ENOSPC).description()));
        EXPECT_TRUE(receiver.transfer->waitForCleanUps(kPatience));
        EXPECT_EQ(treeOf(disk.folder()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kit
