#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/Discovery.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/ThreadExecutor.hpp"

#include "tests/support/Util/TempDir.hpp"

namespace kit::test {

// One computer taking part in discovery: a settings folder of its own (so a
// device id of its own), named `name`, with `manualHosts` typed in.
struct DiscoveryComputer
{
    explicit DiscoveryComputer(std::string name, std::vector<std::string> manualHosts = {},
                               std::filesystem::path folder = {})
        : store(SettingsStore::create(folder.empty() ? dir.path() : folder,
                                      std::make_shared<FileSecretStore>(
                                          (folder.empty() ? dir.path() : folder) / "secrets.json"),
                                      SystemClock::shared()))
    {
        store->update([&](Settings& settings) {
            settings.displayName = name;
            settings.manualHosts = manualHosts;
        });
    }

    std::string id() const { return store->settings().deviceId; }

    TempDir dir;
    std::shared_ptr<SettingsStore> store;
};

// Stops a service and lets its threads end, whatever the test's outcome.
struct StopsAtEnd
{
    std::shared_ptr<Discovery> discovery;
    ~StopsAtEnd()
    {
        discovery->stop();
        EXPECT_TRUE(discovery->awaitThreadsEnded(10));
    }
};

// Keeps every list a watcher is handed, from whichever thread hands it.
class PeerListRecorder
{
public:
    using PeerList = Discovery::PeerList;

    Discovery::Watcher watcher()
    {
        return [state = m_state](const PeerList& list) {
            const std::lock_guard lock(state->mutex);
            state->lists.push_back(list);
            state->changed.notify_all();
        };
    }

    std::size_t count() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->lists.size();
    }

    std::vector<PeerList> lists() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->lists;
    }

    // The first list handed at or after position `from` that satisfies
    // `wanted`, waiting up to `seconds` of real time; its position and the
    // list, or nothing.
    std::optional<std::pair<std::size_t, PeerList>> await(
        const std::function<bool(const PeerList&)>& wanted, std::size_t from = 0,
        double seconds = 10) const
    {
        std::unique_lock lock(m_state->mutex);
        std::optional<std::pair<std::size_t, PeerList>> found;
        m_state->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (std::size_t i = from; i < m_state->lists.size(); ++i) {
                if (wanted(m_state->lists[i])) {
                    found.emplace(i, m_state->lists[i]);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<PeerList> lists;  // Guarded by mutex.
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A computer of the test's own with its discovery service (built, not
// started) and a watcher that records every list, on a main thread of its
// own. The service is stopped, and its threads have ended, when it dies.
struct WatchedDiscovery
{
    explicit WatchedDiscovery(DiscoveryOptions options, std::string name = "studio",
                              std::vector<std::string> manualHosts = {})
        : computer(std::move(name), std::move(manualHosts)),
          discovery(Discovery::create(computer.store, executor, std::move(options))),
          watch(executor->call([this] { return discovery->watch(seen.watcher()); }))
    {}
    ~WatchedDiscovery()
    {
        discovery->stop();
        EXPECT_TRUE(discovery->awaitThreadsEnded(10));
    }

    std::shared_ptr<ThreadExecutor> executor = std::make_shared<ThreadExecutor>();
    DiscoveryComputer computer;
    PeerListRecorder seen;
    std::shared_ptr<Discovery> discovery;
    Subscription watch;
};

inline const Peer* findPeer(const Discovery::PeerList& list, const std::string& id)
{
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Peer& peer) { return peer.id == id; });
    return found == list.end() ? nullptr : &*found;
}

inline std::function<bool(const Discovery::PeerList&)> listing(const std::string& id)
{
    return [id](const Discovery::PeerList& list) { return findPeer(list, id) != nullptr; };
}

inline std::function<bool(const Discovery::PeerList&)> notListing(const std::string& id)
{
    return [id](const Discovery::PeerList& list) { return findPeer(list, id) == nullptr; };
}

// Waits, in real time up to `seconds`, until the service's table satisfies
// `wanted`: for tests whose clock stands still, so nothing is published.
inline bool awaitSnapshot(const Discovery& discovery,
                          const std::function<bool(const Discovery::PeerList&)>& wanted,
                          double seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!wanted(discovery.snapshot())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The table changes on the receive thread, which tells no one.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A UDP port of this network namespace that was free a moment ago.
inline std::uint16_t freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A service that broadcasts nowhere: it only reaches its direct targets.
inline std::vector<NetInterface> noInterfaces() { return {}; }

}  // namespace kit::test
