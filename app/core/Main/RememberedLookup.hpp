#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/Net/Peer.hpp"
#include "kit/Util/Observable.hpp"

namespace kit {
class Offload;
class SettingsStore;
}  // namespace kit

namespace app {

// Which of the computers heard on the network hold a sign-in of this
// computer (a host token in the secret store), for the list's "Remembered"
// mark. Each heard computer is asked about once per generation; a sign-in
// starts a new generation, so every computer is asked again. One lookup
// runs at a time, off the main thread through the offload; a request made
// while one runs waits for it, and the answers of a lookup that a sign-in
// made stale are dropped.
//
// Owned by its ComputerDirectory, whose heard peers it reads and whose
// offload it uses (both outlive it); it publishes the ids that hold a
// sign-in through `publish`, after every change of the heard computers or
// of the answers. Main thread only; results of a lookup arrive while it
// lives.
class RememberedLookup final : public std::enable_shared_from_this<RememberedLookup>
{
public:
    using Publish = std::function<void(std::set<std::string> remembered)>;

    // Starts nothing.
    static std::shared_ptr<RememberedLookup> create(
        std::shared_ptr<kit::SettingsStore> store, kit::Offload& offload,
        const kit::Observable<std::vector<kit::Peer>>& heard, Publish publish);
    RememberedLookup(const RememberedLookup&) = delete;
    RememberedLookup& operator=(const RememberedLookup&) = delete;

    // The heard computers changed: forgets the answers about the computers
    // no longer heard, publishes, and asks about the computers not asked yet.
    void heardChanged();
    // Someone signed in: every answer is stale and is asked for again.
    void signedIn();

private:
    struct Answer
    {
        bool hasToken = false;
        int generation = 0;
    };

    RememberedLookup(std::shared_ptr<kit::SettingsStore> store, kit::Offload& offload,
                     const kit::Observable<std::vector<kit::Peer>>& heard, Publish publish);

    void applyAnswers();
    bool needsLookup() const;
    void askForLookup();
    void startLookup();

    const std::shared_ptr<kit::SettingsStore> m_store;
    kit::Offload& m_offload;
    const kit::Observable<std::vector<kit::Peer>>& m_heard;
    const Publish m_publish;
    std::map<std::string, Answer> m_answers;
    int m_generation = 0;
    bool m_running = false;
    bool m_queued = false;
};

}  // namespace app
