#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/Connection.hpp"

#include "tests/support/Net/LoopbackPair.hpp"
#include "tests/support/Net/StalledWriter.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// Message type codes the tests write.
inline constexpr std::uint8_t kChallenge = codeOf(MessageType::challenge);
inline constexpr std::uint8_t kAuthResult = codeOf(MessageType::authResult);
inline constexpr std::uint8_t kFrame = codeOf(MessageType::frame);
inline constexpr std::uint8_t kClipboard = codeOf(MessageType::clipboard);
inline constexpr std::uint8_t kAuthRequest = codeOf(MessageType::authRequest);
inline constexpr std::uint8_t kHello = codeOf(MessageType::hello);
inline constexpr std::uint8_t kMove = codeOf(MessageType::mouseMove);
inline constexpr std::uint8_t kKey = codeOf(MessageType::key);
inline constexpr std::uint8_t kFrameAck = codeOf(MessageType::frameAck);
inline constexpr std::uint8_t kPing = codeOf(MessageType::ping);
inline constexpr std::uint8_t kFileData = codeOf(MessageType::fileData);
inline constexpr std::size_t kMiB = 1024 * 1024;

inline SymmetricKey makeKey(std::uint8_t seed)
{
    Bytes bytes(SymmetricKey::kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
    }
    return SymmetricKey(bytes);
}

inline Bytes pattern(std::size_t size, std::uint8_t seed = 0)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

// The payload length of a record header: bytes 1-4, little-endian.
inline std::size_t headerLength(ByteView header)
{
    return static_cast<std::size_t>(header[1]) | static_cast<std::size_t>(header[2]) << 8 |
           static_cast<std::size_t>(header[3]) << 16 | static_cast<std::size_t>(header[4]) << 24;
}

// The error the next receive() throws (a closed error with a reason when it
// throws none, which no connection does).
inline TollivaneError receiveError(Connection& connection)
{
    try {
        connection.receive();
    } catch (const TollivaneError& e) {
        return e;
    }
    return TollivaneError::closed("receive did not throw");
}

// Keeps the test program from exiting while a closed connection's threads are
// still ending: a thread that outlives the start of the process's exit leaks
// what OpenSSL keeps for it, which the leak checker reports.
class ConnectionThreadsEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        EXPECT_TRUE(Connection::awaitAllThreadsEnded(test::kWaitBudget))
            << "a connection was left open";
    }
};
inline ::testing::Environment* const kConnectionThreadsEnd =
    ::testing::AddGlobalTestEnvironment(new ConnectionThreadsEnd);

// A Connection on the client end of a loopback pair, with its peer played by
// hand on the raw server end: records written and read byte by byte, sealed
// with the peer's own ciphers once they are set. `buffers`: see LoopbackPair.
class RawPeer
{
public:
    explicit RawPeer(Connection::Role role,
                     std::shared_ptr<MonotonicClock> clock = SystemClock::shared(),
                     std::optional<int> buffers = std::nullopt)
        : pair(buffers), connection(Connection::start(pair.takeClient(), role, std::move(clock)))
    {}
    ~RawPeer() { connection->close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int fd() const { return pair.serverFd(); }

    // The bytes of one record from the peer, sealed once `sealer` is set.
    Bytes record(std::uint8_t type, const Bytes& payload)
    {
        const auto header = FrameHeader::make(type, static_cast<std::int64_t>(payload.size()));
        Bytes bytes(header.begin(), header.end());
        if (sealer) {
            const Bytes body = sealer->seal(header, payload);
            bytes.insert(bytes.end(), body.begin(), body.end());
        } else {
            bytes.insert(bytes.end(), payload.begin(), payload.end());
        }
        return bytes;
    }
    void write(ByteView bytes) { LoopbackPair::writeAll(fd(), bytes); }
    void writeRecord(std::uint8_t type, const Bytes& payload) { write(record(type, payload)); }

    // Reads the next record the connection wrote, opening it once `opener`
    // is set.
    RawMessage readRecord()
    {
        const Bytes header = LoopbackPair::readExactly(fd(), FrameHeader::kSize);
        const std::size_t length = headerLength(header);
        if (!opener) {
            return RawMessage{header[0], LoopbackPair::readExactly(fd(), length)};
        }
        const Bytes body = LoopbackPair::readExactly(fd(), length + RecordCipher::kTagSize);
        return RawMessage{header[0], opener->open(header, body)};
    }

    LoopbackPair pair;
    std::shared_ptr<Connection> connection;
    std::optional<RecordCipher> sealer;
    std::optional<RecordCipher> opener;
};

}  // namespace kit::test
