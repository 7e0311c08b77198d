#pragma once

// Header-only: shared by the handshake and viewer tests, which link kit::net.

#include <memory>
#include <utility>

#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/support/Net/LoopbackPair.hpp"

namespace kit::test {

// The session key of one direction of a SealedPair: seed 1 seals what the
// viewer sends, seed 2 what the host sends.
inline Bytes sealedPairKey(std::uint8_t seed)
{
    Bytes bytes(SymmetricKey::kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
    }
    return bytes;
}

// A viewer and a host Connection over one loopback TCP connection (or the
// two ends of another one), in the state a finished sign-in leaves them:
// record 0 exchanged in the clear, sealed both ways after it, the session
// begun. No receive time-out. The viewer's connection times its waits on
// `viewerClock`.
class SealedPair
{
public:
    explicit SealedPair(std::shared_ptr<MonotonicClock> viewerClock = SystemClock::shared())
        : SealedPair(std::make_unique<LoopbackPair>(), std::move(viewerClock))
    {}
    SealedPair(std::shared_ptr<TCPSocket> viewerEnd, std::shared_ptr<TCPSocket> hostEnd,
               std::shared_ptr<MonotonicClock> viewerClock = SystemClock::shared())
        : viewer(Connection::start(std::move(viewerEnd), Connection::Role::viewer,
                                   std::move(viewerClock))),
          host(Connection::start(std::move(hostEnd), Connection::Role::host))
    {
        const SymmetricKey toHost(sealedPairKey(1));
        const SymmetricKey toViewer(sealedPairKey(2));
        // Record 0 goes out in the clear, record 1 (the sign-in's request
        // and result) sealed at the sign-in's size limit; the session's
        // records follow.
        viewer->send(codeOf(MessageType::hello), Bytes{});
        viewer->enableSendEncryption(toHost);
        viewer->send(codeOf(MessageType::authRequest), Bytes{});
        host->send(codeOf(MessageType::challenge), Bytes{});
        host->enableSendEncryption(toViewer);
        host->send(codeOf(MessageType::authResult), Bytes{});
        viewer->enableReceiveEncryption(toViewer);
        host->enableReceiveEncryption(toHost);
        for (const auto& end : {viewer, host}) {
            end->receive();
            end->receive();
            end->beginSession();
        }
    }
    ~SealedPair()
    {
        viewer->close();
        host->close();
    }
    SealedPair(const SealedPair&) = delete;
    SealedPair& operator=(const SealedPair&) = delete;

    // The loopback pair's descriptors (see LoopbackPair).
    int viewerFd() const { return m_pair->clientFd(); }
    int hostFd() const { return m_pair->serverFd(); }

private:
    SealedPair(std::unique_ptr<LoopbackPair> pair, std::shared_ptr<MonotonicClock> viewerClock)
        : SealedPair(pair->takeClient(), pair->takeServer(), std::move(viewerClock))
    {
        m_pair = std::move(pair);
    }

    std::unique_ptr<LoopbackPair> m_pair;

public:
    const std::shared_ptr<Connection> viewer;
    const std::shared_ptr<Connection> host;
};

}  // namespace kit::test
