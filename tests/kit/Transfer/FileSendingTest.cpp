#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using Status = TransferStatus;

constexpr double kPatience = 10;  // seconds of real time a test waits for the engine
const std::string kNoAnswer =
    "The other computer did not answer. Its Tollivane may be too old for file transfer: "
    "update it there.";

Status sent(int count) { return Status{Status::Sent{count}}; }
Status failed(const std::string& text) { return Status{Status::Failed{true, text}}; }

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& c : text) {
        c = static_cast<char>(random());
    }
    return text;
}

// A sender over a fake link on a manual clock. The peer's side is played by
// the test, or by the automatic replies: an accept for every offer and a
// done for every ended file, given on the sending thread as the message is
// queued. The bulk queue holds `queued` bytes as long as the test says so.
struct Sender
{
    Sender()
    {
        FileTransfer::Link link;
        link.send = [this](RawMessage message) {
            std::lock_guard lock(mutex);
            control.push_back(std::move(message));
        };
        link.sendBulk = [this](RawMessage message) { queue(std::move(message)); };
        link.queuedBytes = [this] { return queued.load(); };
        link.isClosed = [this] { return closed.load(); };
        link.waitForWriter = [this](double seconds, std::stop_token) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::duration<double>(seconds));
        };
        FileTransfer::Options options;
        options.clock = clock;
        transfer = FileTransfer::create(std::move(link), folder / "Downloads", std::move(options));
        transfer->setOnStatus([this](const Status& status) {
            // Notified under the lock: once the last report is counted the
            // destructor may end this object, condition variable included.
            std::lock_guard lock(mutex);
            statuses.push_back(status);
            sendingAtReport.push_back(transfer->isSending());
            finals += status.isProgress() ? 0 : 1;
            changed.notify_all();
        });
    }
    ~Sender()
    {
        release();
        transfer->close();
        // The batch's thread calls back into this object until its report.
        waitFor([this] { return finals == batches; });
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void queue(RawMessage message)
    {
        const auto type = message.kind();
        std::optional<RawMessage> reply;
        if (type == MessageType::fileStart && autoAccept) {
            reply = RawMessage::of(FileAccept{message.decode<FileStart>().id});
        } else if (type == MessageType::fileEnd && autoDone) {
            reply = RawMessage::of(FileDone{message.decode<FileEnd>().id});
        }
        {
            std::unique_lock lock(mutex);
            bulk.push_back(std::move(message));
            if (type == MessageType::fileData && countOf(MessageType::fileData) == holdAt) {
                held = true;
                changed.notify_all();
                changed.wait(lock, [this] { return !held; });
            }
        }
        changed.notify_all();
        if (reply) {
            transfer->handle(*reply);
        }
    }

    bool waitFor(const std::function<bool()>& ready)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(kPatience), ready);
    }
    // The batch's final report.
    std::optional<Status> awaitEnd()
    {
        const auto ended = [this] { return batches > 0 && finals == batches; };
        if (!waitFor(ended)) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex);
        return statuses.back();
    }
    // Waits until `count` bulk messages of `type` were queued.
    bool awaitBulk(MessageType type, std::size_t count)
    {
        return waitFor([&] { return countOf(type) >= count; });
    }
    std::size_t countOf(MessageType type)
    {
        return static_cast<std::size_t>(std::count_if(
            bulk.begin(), bulk.end(), [&](const RawMessage& m) { return m.kind() == type; }));
    }
    template <class M>
    std::vector<M> bulkOf()
    {
        std::lock_guard lock(mutex);
        std::vector<M> found;
        for (const auto& message : bulk) {
            if (message.kind() == M::kType) {
                found.push_back(message.decode<M>());
            }
        }
        return found;
    }
    std::vector<std::uint32_t> offeredIds() { return idsOf(bulkOf<FileStart>()); }
    template <class M>
    static std::vector<std::uint32_t> idsOf(const std::vector<M>& messages)
    {
        std::vector<std::uint32_t> ids;
        for (const auto& message : messages) {
            ids.push_back(message.id);
        }
        return ids;
    }
    void reply(const RawMessage& message) { transfer->handle(message); }
    bool sendBatch(std::vector<TransferItem> items)
    {
        return counted(transfer->sendBatch(std::move(items)));
    }
    bool send(std::vector<fs::path> selection)
    {
        return counted(transfer->send(std::move(selection)));
    }
    bool counted(bool started)
    {
        std::lock_guard lock(mutex);
        batches += started ? 1 : 0;
        return started;
    }
    // The sending thread stops inside the queuing of FileData number
    // `holdAt` until released.
    bool awaitHeld()
    {
        return waitFor([this] { return held; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
            holdAt = 0;
        }
        changed.notify_all();
    }
    void setQueued(std::int64_t bytes)
    {
        queued = bytes;
        changed.notify_all();
    }

    // The listed items of files made in the folder: name and contents.
    std::vector<TransferItem> files(const std::vector<std::pair<std::string, std::string>>& made)
    {
        std::vector<TransferItem> items;
        for (const auto& [name, bytes] : made) {
            writeFile(folder / name, bytes);
            items.push_back({folder / name, name, static_cast<std::int64_t>(bytes.size())});
        }
        return items;
    }

    test::TempDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    std::atomic<bool> autoAccept{true};
    std::atomic<bool> autoDone{true};
    std::atomic<std::int64_t> queued{0};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RawMessage> control;    // Guarded by mutex.
    std::vector<RawMessage> bulk;       // Guarded by mutex.
    std::vector<Status> statuses;       // Guarded by mutex.
    std::vector<bool> sendingAtReport;  // Guarded by mutex.
    int batches = 0;                    // Guarded by mutex.
    int finals = 0;                     // Guarded by mutex.
    std::size_t holdAt = 0;             // Guarded by mutex.
    bool held = false;                  // Guarded by mutex.
    std::shared_ptr<FileTransfer> transfer;
};

TEST(FileSending, OffersAheadStreamsAndConfirmsBehind)
{
    Sender sender;
    sender.autoDone = false;
    const std::string big = randomText(300000, 1);
    const auto items = sender.files(
        {{"a.bin", big}, {"empty", ""}, {"c.txt", "c"}, {"d.txt", "dd"}, {"e.txt", "eee"}});
    ASSERT_TRUE(sender.sendBatch(items));
    EXPECT_TRUE(sender.transfer->isSending());
    EXPECT_FALSE(sender.sendBatch(items));  // one batch at a time

    // Four ended files wait for their confirmation; the fifth is offered but
    // not streamed until the first is confirmed.
    ASSERT_TRUE(sender.awaitBulk(MessageType::fileEnd, 4));
    ASSERT_TRUE(sender.clock->awaitWaiters(1));
    const auto ids = sender.offeredIds();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(sender.bulkOf<FileData>().size(), 4u);
    sender.reply(RawMessage::of(FileDone{ids[0]}));
    ASSERT_TRUE(sender.awaitBulk(MessageType::fileEnd, 5));
    for (std::size_t i = 1; i < 5; ++i) {
        ASSERT_TRUE(sender.clock->awaitWaiters(1));
        EXPECT_TRUE(sender.transfer->isSending());
        sender.reply(RawMessage::of(FileDone{ids[i]}));
    }
    EXPECT_EQ(sender.awaitEnd(), sent(5));

    // The order on the wire: the first four offers, then each file streamed
    // and ended, with the fifth offer right after the first file's end.
    std::vector<std::string> order;
    for (const auto& message : sender.bulk) {
        const auto type = message.kind();
        const std::uint32_t id = WireReader(message.payload).u32();
        const std::string at = std::to_string(std::find(ids.begin(), ids.end(), id) - ids.begin());
        order.push_back(type == MessageType::fileStart  ? "S" + at
                        : type == MessageType::fileData ? "D" + at
                        : type == MessageType::fileEnd  ? "E" + at
                                                        : "?" + at);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"S0", "S1", "S2", "S3", "D0", "D0", "E0", "S4", "E1",
                                               "D2", "E2", "D3", "E3", "D4", "E4"}));
    EXPECT_TRUE(sender.control.empty());  // everything went through the bulk queue

    const auto starts = sender.bulkOf<FileStart>();
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i].batch, starts[0].batch);
        EXPECT_EQ(starts[i].index, i);
        EXPECT_EQ(starts[i].count, 5);
        EXPECT_EQ(starts[i].size, items[i].size);
        EXPECT_EQ(starts[i].relativePath, items[i].relativePath);
        EXPECT_NE(starts[i].id, 0u);
        EXPECT_EQ(sender.transfer->outgoingFile(starts[i].id), nullptr);  // all unregistered
    }
    const auto data = sender.bulkOf<FileData>();
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0].data.size(), 262140u);
    EXPECT_EQ(data[1].data.size(), 37860u);
    std::string joined(data[0].data.begin(), data[0].data.end());
    joined.append(data[1].data.begin(), data[1].data.end());
    EXPECT_EQ(joined, big);

    // Progress named after each file and counted over the batch; the last
    // byte is always reported; the end comes when the engine is idle again.
    ASSERT_GE(sender.statuses.size(), 2u);
    const auto& last =
        std::get<Status::Progress>(sender.statuses[sender.statuses.size() - 2].value);
    EXPECT_EQ(last, (Status::Progress{true, "e.txt", 4, 5, 300006, 300006}));
    EXPECT_FALSE(sender.sendingAtReport.back());
    EXPECT_FALSE(sender.transfer->isSending());
}

TEST(FileSending, WrittenIndexAndCount)
{
    const struct
    {
        std::size_t index, files;
        std::uint16_t written;
    } cases[] = {
        {0, 1, 0},
        {0, 5, 0},
        {4, 5, 4},
        {0, 65535, 0},
        {65534, 65535, 65534},
        {65533, 65536, 65533},
        {65534, 65536, 65533},
        {65535, 65536, 65534},
        {65533, 70000, 65533},
        {65534, 70000, 65533},
        {69998, 70000, 65533},
        {69999, 70000, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.files));
        EXPECT_EQ(FileTransfer::offerIndex(c.index, c.files), c.written);
    }
}

TEST(FileSending, ConfirmationWaitGrowsWithTheUnconfirmedBytes)
{
    const std::int64_t mib = 1024 * 1024;
    const struct
    {
        std::int64_t bytes;
        double wait;
    } cases[] = {
        {-5, 120},
        {0, 120},
        {5 * mib - 1, 120},
        {5 * mib, 121},
        {100 * mib, 140},
        {3480 * 5 * mib, 3600},
        {std::numeric_limits<std::int64_t>::max(), 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FileTransfer::confirmWait(c.bytes), c.wait);
    }

    // In a batch: a 10 MiB file (sparse) waits 122 s for its done, counting
    // the files ended after it that are unconfirmed too.
    Sender sender;
    sender.autoDone = false;
    const fs::path big = sender.folder / "big";
    writeFile(big, "");
    fs::resize_file(big, static_cast<std::uintmax_t>(10 * mib));
    auto items = sender.files({{"x", "x"}});
    items.insert(items.begin(), TransferItem{big, "big", 10 * mib});
    ASSERT_TRUE(sender.sendBatch(items));
    ASSERT_TRUE(sender.awaitBulk(MessageType::fileEnd, 2));
    ASSERT_TRUE(sender.clock->awaitWaiters(1));
    sender.clock->advance(121.5);
    ASSERT_TRUE(sender.clock->awaitWaiters(1));
    sender.clock->advance(0.5);
    EXPECT_EQ(sender.awaitEnd(), failed("The other computer did not confirm big."));
    // Both ended files are told, with the same text.
    const auto cancels = sender.bulkOf<FileCancel>();
    ASSERT_EQ(cancels.size(), 2u);
    EXPECT_EQ(cancels[0].reason, "The other computer did not confirm big.");
}

// The ways a batch fails, each on a fresh sender: what the report says and
// which offered files are told with which text.
TEST(FileSending, Failures)
{
    const std::string lost = "The connection was lost.";
    const struct
    {
        const char* name;
        // Starts the batch and drives it to its failure.
        std::function<void(Sender&)> drive;
        std::string report;
        // The offered files (by index) that get a FileCancel, with its text.
        std::vector<int> cancelled;
        std::string reason;
    } cases[] = {
        {"no accept, link open",
         [](Sender& s) {
             s.autoAccept = false;
             ASSERT_TRUE(s.sendBatch(s.files({{"a", "a"}, {"b", "b"}})));
             ASSERT_TRUE(s.clock->awaitWaiters(1));
             s.clock->advance(14.9);
             ASSERT_TRUE(s.clock->awaitWaiters(1));
             s.clock->advance(0.1);
         },
         kNoAnswer,
         {0, 1},
         kNoAnswer},
        {"no accept, link closed",
         [](Sender& s) {
             s.autoAccept = false;
             ASSERT_TRUE(s.sendBatch(s.files({{"a", "a"}})));
             ASSERT_TRUE(s.clock->awaitWaiters(1));
             s.closed = true;
             s.clock->advance(15);
         },
         lost,
         {},
         ""},
        {"no done, link closed",
         [](Sender& s) {
             s.autoDone = false;
             ASSERT_TRUE(s.sendBatch(s.files({{"a", "a"}})));
             ASSERT_TRUE(s.awaitBulk(MessageType::fileEnd, 1));
             ASSERT_TRUE(s.clock->awaitWaiters(1));
             s.closed = true;
             s.clock->advance(120);
         },
         lost,
         {},
         ""},
        {"refused by the peer",
         [](Sender& s) {
             s.autoAccept = false;
             ASSERT_TRUE(s.sendBatch(s.files({{"a", "a"}, {"b", "b"}})));
             ASSERT_TRUE(s.awaitBulk(MessageType::fileStart, 2));
             s.reply(RawMessage::of(FileCancel{s.offeredIds()[0], "Not wanted."}));
         },
         "Not wanted.",
         {1},
         "Not wanted."},
        {"the peer cancels another file while one streams",
         [](Sender& s) {
             s.autoDone = false;
             auto items =
                 s.files({{"a", "a"}, {"b", randomText(1100000, 2)}, {"c", "c"}, {"d", "d"}});
             s.holdAt = 2;  // b's first chunk
             ASSERT_TRUE(s.sendBatch(items));
             ASSERT_TRUE(s.awaitHeld());
             s.reply(RawMessage::of(FileDone{s.offeredIds()[0]}));
             s.reply(RawMessage::of(FileCancel{s.offeredIds()[2], "Disk full."}));
             s.release();
         },
         "Disk full.",
         {1, 3},
         "Disk full."},
        {"the user cancels while a file streams",
         [](Sender& s) {
             s.autoDone = false;
             auto items = s.files({{"a", "a"}, {"b", randomText(1100000, 3)}, {"c", "c"}});
             s.holdAt = 2;
             ASSERT_TRUE(s.sendBatch(items));
             ASSERT_TRUE(s.awaitHeld());
             s.reply(RawMessage::of(FileDone{s.offeredIds()[0]}));
             s.transfer->cancelOutgoing();
             s.release();
         },
         "Transfer cancelled.",
         {1, 2},
         "The sender cancelled the transfer."},
        {"bulk queue full and the link closed",
         [](Sender& s) {
             s.setQueued(2 * FileTransfer::kBulkRoom);
             ASSERT_TRUE(s.sendBatch(s.files({{"a", "a"}})));
             ASSERT_TRUE(s.awaitBulk(MessageType::fileStart, 1));
             s.closed = true;
         },
         lost,
         {},
         ""},
        {"a file truncated while it is sent",
         [](Sender& s) {
             auto items = s.files({{"t.bin", randomText(900000, 4)}});
             s.holdAt = 1;
             ASSERT_TRUE(s.sendBatch(items));
             ASSERT_TRUE(s.awaitHeld());
             fs::resize_file(items[0].url, 300000);
             s.release();
         },
         "t.bin got shorter while it was being sent.",
         {0},
         "t.bin got shorter while it was being sent."},
        {"a listed file gone",
         [](Sender& s) {
             auto items = s.files({{"gone", "g"}});
             fs::remove(items[0].url);
             ASSERT_TRUE(s.sendBatch(items));
         },
         "gone could not be read: No such file or directory",
         {0},
         "gone could not be read: No such file or directory"},
        {"a listed file replaced by a FIFO",
         [](Sender& s) {
             auto items = s.files({{"pipe", "p"}});
             fs::remove(items[0].url);
             ASSERT_EQ(::mkfifo(items[0].url.c_str(), 0600), 0);
             ASSERT_TRUE(s.sendBatch(items));
         },
         "pipe could not be read: Operation not supported",
         {0},
         "pipe could not be read: Operation not supported"},
        {"a listed file replaced by a folder",
         [](Sender& s) {
             auto items = s.files({{"dir", "d"}});
             fs::remove(items[0].url);
             fs::create_directory(items[0].url);
             ASSERT_TRUE(s.sendBatch(items));
         },
         "dir could not be read: Is a directory",
         {0},
         "dir could not be read: Is a directory"},
        {"nothing to send",
         [](Sender& s) { ASSERT_TRUE(s.send({})); },
         "There was nothing to send.",
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender;
        c.drive(sender);
        EXPECT_EQ(sender.awaitEnd(), failed(c.report));
        const auto ids = sender.offeredIds();
        std::vector<std::uint32_t> expected;
        for (const int i : c.cancelled) {
            expected.push_back(ids.at(static_cast<std::size_t>(i)));
        }
        const auto cancels = sender.bulkOf<FileCancel>();
        EXPECT_EQ(Sender::idsOf(cancels), expected);
        for (const auto& cancel : cancels) {
            EXPECT_EQ(cancel.reason, c.reason);
        }
        for (const auto id : ids) {
            EXPECT_EQ(sender.transfer->outgoingFile(id), nullptr);
        }
        EXPECT_FALSE(sender.transfer->isSending());
    }
}

TEST(FileSending, OnlyTheListedSizeIsSent)
{
    Sender sender;
    auto items = sender.files({{"grew.txt", "0123456789"}});
    writeFile(items[0].url, "0123456789 and more written after listing");
    ASSERT_TRUE(sender.sendBatch(items));
    EXPECT_EQ(sender.awaitEnd(), sent(1));
    const auto data = sender.bulkOf<FileData>();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(std::string(data[0].data.begin(), data[0].data.end()), "0123456789");
}

TEST(FileSending, RefusedWhileBusyOrClosed)
{
    Sender sender;
    sender.autoAccept = false;
    ASSERT_TRUE(sender.sendBatch(sender.files({{"a", "a"}})));
    EXPECT_FALSE(sender.send({sender.folder / "a"}));
    ASSERT_TRUE(sender.awaitBulk(MessageType::fileStart, 1));
    sender.transfer->cancelOutgoing();
    EXPECT_EQ(sender.awaitEnd(), failed("Transfer cancelled."));
    EXPECT_EQ(sender.bulkOf<FileCancel>().size(), 1u);

    sender.transfer->cancelOutgoing();  // nothing running: nothing happens

    // Closing the engine while an offer waits: the answer "The connection
    // was closed." and the cancel race; either report is right, and nothing
    // is sent on the closed link.
    ASSERT_TRUE(sender.sendBatch(sender.files({{"b", "b"}})));
    ASSERT_TRUE(sender.awaitBulk(MessageType::fileStart, 2));
    ASSERT_TRUE(sender.clock->awaitWaiters(1));
    sender.closed = true;
    sender.transfer->close();
    EXPECT_THAT(sender.awaitEnd(), testing::AnyOf(failed("The connection was closed."),
                                                  failed("Transfer cancelled.")));
    EXPECT_EQ(sender.bulkOf<FileCancel>().size(), 1u);
    EXPECT_FALSE(sender.send({sender.folder / "a"}));
    EXPECT_FALSE(sender.transfer->isSending());
}

// The SHA-256 of a file's bytes, as hex.
std::string sha256Of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static const char* const kDigits = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

// A file of `size` pseudo-random bytes, written quickly.
void writeRandomFile(const fs::path& path, std::int64_t size, std::uint64_t seed)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t left = size; left > 0;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto bytes =
            std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
        left -= bytes;
    }
}

// Regular files open in this process below `folder`.
int openFilesBelow(const fs::path& folder)
{
    int count = 0;
    struct CloseDir
    {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseDir> fds(::opendir("/proc/self/fd"));
    if (!fds) {
        return -1;
    }
    const std::string prefix = folder.string() + "/";
    while (const dirent* entry = ::readdir(fds.get())) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        struct stat info = {};
        if (length > 0 && ::stat(link.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            std::string(target, static_cast<std::size_t>(length)).starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

// One folder sent from a viewer's transfer to a host's over a sealed
// loopback connection, each side fed by its own receive loop. Returns after
// both sides have reported the end.
struct FolderOverAConnection
{
    // Called on the sending thread after each message the sender queues.
    using Watch = std::function<void(FolderOverAConnection&, const RawMessage&)>;

    explicit FolderOverAConnection(std::int64_t fillBytes, Watch watch = {},
                                   Incoming::Sync receiverSync = {})
    {
        tree = base / "source" / "Tree";
        fs::create_directories(tree / "a" / "b" / "c");
        fs::create_directories(tree / "no files here");
        writeFile(tree / "empty", "");
        writeRandomFile(tree / "300k.bin", 300000, 1);
        writeRandomFile(tree / "a" / "b" / "c" / "deep.bin", 1234567, 2);
        writeFile(tree / "a" / "\u00dcn\u00efc\u00f6d\u00e9 \u2713 \u65e5\u672c.txt", "unicode");
        writeFile(tree / "a" / "what?<is>:this|*\".txt", "hostile");
        fs::create_symlink(tree / "300k.bin", tree / "a" / "link");
        for (int i = 0; fillBytes > 0; ++i) {
            const std::int64_t size = std::min<std::int64_t>(fillBytes, 4 * 1024 * 1024);
            writeRandomFile(tree / "a" / ("fill " + std::to_string(i) + ".bin"), size,
                            static_cast<std::uint64_t>(100 + i));
            fillBytes -= size;
        }

        receiveFolder = base / "Downloads";
        const auto link = FileTransfer::linkTo(pair.viewer);
        FileTransfer::Link watched = link;
        watched.sendBulk = [this, link, watch](RawMessage message) {
            const RawMessage copy = watch ? message : RawMessage{};
            link.sendBulk(std::move(message));
            maxQueued = std::max(maxQueued.load(), link.queuedBytes());
            maxOpen = std::max(maxOpen.load(), openFilesBelow(receiveFolder));
            if (watch) {
                watch(*this, copy);
            }
        };
        sender = FileTransfer::create(watched, base / "unused");
        receiver = FileTransfer::create(FileTransfer::linkTo(pair.host), receiveFolder);
        if (receiverSync) {
            receiver->setSyncHandler(receiverSync);
        }
        sender->setOnStatus([this](const Status& status) { note(status, sent); });
        receiver->setOnStatus([this](const Status& status) { note(status, received); });
        loops.emplace_back([this] { feed(pair.viewer, sender); });
        loops.emplace_back([this] { feed(pair.host, receiver, &markers); });

        EXPECT_TRUE(sender->send({tree}));
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(600), [this] { return sent && received; });
    }

    // Whether a part file is left below the receive folder once the
    // receiver's clean-up has run.
    bool partFileLeft()
    {
        // A message the transfer ignores, queued behind everything the
        // sender sent: once the receiver has taken it, it has taken all.
        pair.viewer->sendBulk(codeOf(MessageType::fileRequest), Bytes{});
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(ended.wait_for(lock, std::chrono::duration<double>(kPatience),
                                       [this] { return markers > 0; }));
        }
        receiver->waitForCleanUps(kPatience);
        FileTransfer::waitForDiscards(kPatience);
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(receiveFolder, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().string().ends_with(".tollivane-part")) {
                return true;
            }
        }
        return false;
    }
    ~FolderOverAConnection()
    {
        sender->close();
        receiver->close();
        pair.viewer->close();
        pair.host->close();
        for (auto& loop : loops) {
            loop.join();
        }
        receiver->waitForCleanUps(kPatience);
        FileTransfer::waitForDiscards(kPatience);
    }
    FolderOverAConnection(const FolderOverAConnection&) = delete;
    FolderOverAConnection& operator=(const FolderOverAConnection&) = delete;

    void feed(const std::shared_ptr<Connection>& connection,
              const std::shared_ptr<FileTransfer>& transfer, int* marked = nullptr)
    {
        try {
            while (auto message = connection->receive()) {
                transfer->handle(*message);
                if (marked != nullptr && message->kind() == MessageType::fileRequest) {
                    std::lock_guard lock(mutex);
                    ++*marked;
                    ended.notify_all();
                }
            }
        } catch (const TollivaneError&) {
            // the connection closed at the end of the test
        }
    }
    void note(const Status& status, std::optional<Status>& end)
    {
        if (status.isProgress()) {
            return;
        }
        // Notified under the lock, as the waiting test may end this object
        // as soon as it sees the end.
        std::lock_guard lock(mutex);
        end = status;
        ended.notify_all();
    }

    // Every regular file below `root`, relative, with its SHA-256.
    static std::map<std::string, std::string> hashes(const fs::path& root)
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                found[entry.path().lexically_relative(root).string()] = sha256Of(entry.path());
            }
        }
        return found;
    }

    test::TempDir base;
    fs::path tree;
    fs::path receiveFolder;
    test::SealedPair pair;
    std::shared_ptr<FileTransfer> sender;
    std::shared_ptr<FileTransfer> receiver;
    std::vector<std::thread> loops;
    std::atomic<std::int64_t> maxQueued{0};
    std::atomic<int> maxOpen{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Status> sent;      // Guarded by mutex.
    std::optional<Status> received;  // Guarded by mutex.
    int markers = 0;                 // Guarded by mutex.
};

void checkFolderArrived(std::int64_t fillBytes)
{
    FolderOverAConnection run(fillBytes);
    auto expected = FolderOverAConnection::hashes(run.tree);
    // The receiver makes the hostile name safe; the link is not sent.
    const std::string hostile = "a/what?<is>:this|*\".txt";
    expected["a/what__is__this___.txt"] = expected.at(hostile);
    expected.erase(hostile);
    const int count = static_cast<int>(expected.size());

    std::lock_guard lock(run.mutex);
    EXPECT_EQ(run.sent, sent(count));
    EXPECT_EQ(run.received, (Status{Status::Received{count, run.receiveFolder}}));
    EXPECT_EQ(FolderOverAConnection::hashes(run.receiveFolder / "Tree"), expected);
    EXPECT_FALSE(fs::exists(run.receiveFolder / "Tree" / "a" / "link"));
    EXPECT_LE(run.maxQueued, FileTransfer::kBulkRoom + 2 * (FileData::kMaxChunk + 4 + 21));
    EXPECT_GE(run.maxOpen, 1);
    // Files being written, and those being flushed and renamed.
    EXPECT_LE(run.maxOpen, static_cast<int>(FileTransfer::kMaxPipelineFiles));
}

// A cancel from either side ends both with the texts the users see and
// leaves no part file.
TEST(FileSending, CancelsOverAConnection)
{
    const std::int64_t fill = 12 * 1024 * 1024;
    {
        SCOPED_TRACE("the sender's user cancels while the folder streams");
        int chunks = 0;
        FolderOverAConnection run(fill, [&](FolderOverAConnection& r, const RawMessage& m) {
            if (m.kind() == MessageType::fileData && ++chunks == 6) {
                r.sender->cancelOutgoing();
            }
        });
        EXPECT_FALSE(run.partFileLeft());
        std::lock_guard lock(run.mutex);
        EXPECT_EQ(run.sent, failed("Transfer cancelled."));
        EXPECT_EQ(run.received,
                  (Status{Status::Failed{false, "The sender cancelled the transfer."}}));
    }
    {
        SCOPED_TRACE("the receiver cannot save a file");
        // Its folders are synced; its files' flushes fail.
        FolderOverAConnection run(fill, {}, [](int fd) {
            struct stat status = {};
            return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? 0 : EIO;
        });
        const std::string reason = "The other computer could not save the file: " +
                                   TollivaneError::io("fsync", EIO).description();
        EXPECT_FALSE(run.partFileLeft());
        std::lock_guard lock(run.mutex);
        EXPECT_EQ(run.sent, failed(reason));
        ASSERT_TRUE(run.received && run.received->isFailed());
    }
}

// Closing the viewer's side while a large file streams: the host's reader
// meets the end of the stream after a whole record, as for a person's close,
// not inside one, as for a broken link. The viewer's connection times its
// close on a clock that stands still, so only the end of the record being
// written lets the close go on. The close comes at another point of the
// stream each round.
TEST(FileSending, ClosingWhileAFileStreamsEndsTheHostsStreamBetweenRecords)
{
    constexpr std::int64_t kMiB = 1024 * 1024;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        test::TempDir base;
        const fs::path file = base / "large.bin";
        writeFile(file, "");
        fs::resize_file(file, static_cast<std::uintmax_t>(256 * kMiB));
        test::SealedPair pair(std::make_shared<ManualClock>());
        auto sender = FileTransfer::create(FileTransfer::linkTo(pair.viewer), base / "unused");
        std::promise<void> over;
        sender->setOnStatus([&over](const Status& status) {
            if (!status.isProgress()) {
                over.set_value();
            }
        });
        auto viewer = std::async(std::launch::async, [&] {
            while (auto message = pair.viewer->receive()) {
                sender->handle(*message);
            }
        });

        // The host accepts the file and counts its data.
        const std::int64_t closeAfter = (2 + 3 * round) * kMiB + round * 100000;
        std::promise<void> streaming;
        auto host = std::async(std::launch::async, [&]() -> std::optional<TollivaneError> {
            std::int64_t received = 0;
            bool told = false;
            try {
                while (auto message = pair.host->receive()) {
                    if (message->kind() == MessageType::fileStart) {
                        pair.host->send(FileAccept{message->decode<FileStart>().id});
                    } else if (message->kind() == MessageType::fileData) {
                        received += static_cast<std::int64_t>(message->payload.size()) - 4;
                        if (received >= closeAfter && !told) {
                            told = true;
                            streaming.set_value();
                        }
                    }
                }
            } catch (const TollivaneError& e) {
                return e;
            }
            return std::nullopt;
        });

        EXPECT_TRUE(sender->send({file}));
        EXPECT_EQ(streaming.get_future().wait_for(std::chrono::duration<double>(kPatience)),
                  std::future_status::ready);
        pair.viewer->close();
        const auto ended = host.get();
        EXPECT_FALSE(ended) << "the host read: " << ended->description();
        viewer.get();
        sender->close();
        EXPECT_EQ(over.get_future().wait_for(std::chrono::duration<double>(kPatience)),
                  std::future_status::ready);
    }
}

TEST(FileSending, FolderOverAConnection) { checkFolderArrived(40 * 1024 * 1024); }

// The same with a whole gibibyte (slow: run by the full suite only).
TEST(FileSending, GibibyteFolderOverAConnection) { checkFolderArrived(1024LL * 1024 * 1024); }

}  // namespace
}  // namespace kit
