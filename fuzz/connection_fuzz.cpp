// Links: kit::link
//
// Arbitrary bytes arriving on a socket into a reading Connection. The first
// byte chooses the role, which switches the sign-in has made, and whether the
// bytes are written as they are or cut into records that this harness seals
// with the connection's receiving key (so sealed records get past opening and
// reach the session limits), and whether they go in one write or in small
// pieces (so the reader's read-ahead meets records split and merged at every
// point). The connection must end with a message, nothing
// or a TollivaneError, never crash, and never allocate more than the record
// limits allow (run with -malloc_limit_mb=100).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace {

enum Flag : std::uint8_t
{
    kHostRole = 1,
    kReceiveKey = 2,
    kSession = 4,
    kHarnessSeals = 8,
    kDrain = 16,
    kSplitWrites = 32,
};

// With split writes, each send is cut to 1 to 64 bytes (chosen by the byte
// it starts with), so records reach the reader split at any point, or
// merged, in whatever pieces the socket hands out.
bool g_splitWrites = false;

void writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece =
            g_splitWrites ? std::min<std::size_t>(size, 1 + data[0] % 64) : size;
        const ssize_t n = ::send(fd, data, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the connection has gone; the rest cannot matter
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Cuts `data` into records of [type, 16-bit length, payload] and writes each
// with a true header, record 0 plain and the rest sealed with `key`; what is
// left over at the end is written as it is.
void writeSealedRecords(int fd, const std::uint8_t* data, std::size_t size,
                        const kit::SymmetricKey& key)
{
    std::optional<kit::RecordCipher> cipher;
    while (size >= 3) {
        const std::uint8_t type = data[0];
        const std::size_t length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
        const kit::ByteView payload(data + 3, length);
        const auto header = kit::FrameHeader::make(type, static_cast<std::int64_t>(length));
        writeAll(fd, header.data(), header.size());
        if (cipher) {
            const kit::Bytes body = cipher->seal(header, payload);
            writeAll(fd, body.data(), body.size());
        } else {
            writeAll(fd, payload.data(), payload.size());
            cipher.emplace(key);
        }
        data += 3 + length;
        size -= 3 + length;
    }
    writeAll(fd, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    ++data;
    --size;
    g_splitWrites = (flags & kSplitWrites) != 0;

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return 0;
    }
    const kit::SymmetricKey key(kit::Bytes(kit::SymmetricKey::kSize, 0x42));
    {
        auto connection = kit::Connection::start(
            std::make_shared<kit::TCPSocket>(ends[0]),
            (flags & kHostRole) != 0 ? kit::Connection::Role::host : kit::Connection::Role::viewer);
        if ((flags & kReceiveKey) != 0) {
            connection->enableReceiveEncryption(key);
        }
        if ((flags & kSession) != 0) {
            connection->beginSession();
        }

        std::thread peer([&] {
            if ((flags & kHarnessSeals) != 0) {
                writeSealedRecords(ends[1], data, size, key);
            } else {
                writeAll(ends[1], data, size);
            }
            ::shutdown(ends[1], SHUT_WR);
        });

        if ((flags & kDrain) != 0) {
            connection->flushAndClose("fuzz");
        } else {
            // A closed gate holds the reader back for good; past it, read to
            // the end of the stream.
            const int gated = (flags & kReceiveKey) == 0 ? 1 : (flags & kSession) == 0 ? 2 : -1;
            try {
                for (int taken = 0; gated < 0 || taken < gated; ++taken) {
                    if (!connection->receive()) {
                        break;
                    }
                }
            } catch (const kit::TollivaneError&) {
                // Broken input ends the connection with an error: expected.
            }
            connection->close();
        }
        peer.join();
    }
    ::close(ends[1]);
    // The connection's threads hold it until they end; wait until they have
    // let go of it and of what OpenSSL keeps for them, so no input leaves
    // threads or memory behind, and the leak check at exit sees none running.
    if (!kit::Connection::awaitAllThreadsEnded(60)) {
        std::abort();
    }
    return 0;
}
