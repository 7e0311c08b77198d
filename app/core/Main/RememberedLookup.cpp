/*
 * Tracks, for each heard peer id, whether the settings store holds a host token, and asks the
 * store off the main thread. heardChanged and signedIn first apply the known answers, which drops
 * the ids no longer heard and publishes those with a token. Then they ask for a lookup of the ids
 * whose answer is missing or belongs to an older generation. Only one lookup runs at a time; a
 * request made meanwhile sets m_queued, and the finished lookup starts the next.
 */
#include "app/core/Main/RememberedLookup.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/Offload.hpp"

namespace app {

std::shared_ptr<RememberedLookup> RememberedLookup::create(
    std::shared_ptr<kit::SettingsStore> store, kit::Offload& offload,
    const kit::Observable<std::vector<kit::Peer>>& heard, Publish publish)
{
    // Construction goes only through create, so each object is owned by a shared_ptr, which
    // weak_from_this in startLookup needs.
    return std::shared_ptr<RememberedLookup>(
        new RememberedLookup(std::move(store), offload, heard, std::move(publish)));
}

RememberedLookup::RememberedLookup(std::shared_ptr<kit::SettingsStore> store, kit::Offload& offload,
                                   const kit::Observable<std::vector<kit::Peer>>& heard,
                                   Publish publish)
    : m_store(std::move(store)), m_offload(offload), m_heard(heard), m_publish(std::move(publish))
{}

void RememberedLookup::heardChanged()
{
    applyAnswers();
    askForLookup();
}

void RememberedLookup::signedIn()
{
    // Bumping the generation makes every stored answer older, so needsLookup is true for each
    // heard peer; the old answers are still published until they are replaced.
    ++m_generation;
    applyAnswers();
    askForLookup();
}

void RememberedLookup::applyAnswers()
{
    std::set<std::string> current;
    for (const auto& peer : m_heard.get()) {
        current.insert(peer.id);
    }
    // The answers of computers no longer heard are dropped, so a computer that is heard again is
    // asked anew.
    std::erase_if(m_answers, [&](const auto& entry) { return !current.contains(entry.first); });
    std::set<std::string> remembered;
    for (const auto& [id, answer] : m_answers) {
        if (answer.hasToken) {
            remembered.insert(id);
        }
    }
    m_publish(std::move(remembered));
}

bool RememberedLookup::needsLookup() const
{
    return std::ranges::any_of(m_heard.get(), [&](const kit::Peer& peer) {
        const auto found = m_answers.find(peer.id);
        return found == m_answers.end() || found->second.generation < m_generation;
    });
}

void RememberedLookup::askForLookup()
{
    if (!needsLookup()) {
        return;
    }
    if (m_running) {
        m_queued = true;
    } else {
        startLookup();
    }
}

void RememberedLookup::startLookup()
{
    m_running = true;
    m_queued = false;
    // Captured for the completion: if a lookup starts at generation 2 and a sign-in makes it 3,
    // then on completion 3 != 2 and its answers are discarded.
    const int generation = m_generation;
    std::vector<std::string> ids;
    for (const auto& peer : m_heard.get()) {
        const auto found = m_answers.find(peer.id);
        if (found == m_answers.end() || found->second.generation < generation) {
            ids.push_back(peer.id);
        }
    }
    using Answers = std::map<std::string, bool>;
    m_offload.run<Answers, RememberedLookup>(
        [ids = std::move(ids), store = m_store] {
            Answers answers;
            for (const auto& id : ids) {
                answers[id] = store->hasHostToken(id);
            }
            return answers;
        },
        weak_from_this(),
        [generation](RememberedLookup& self, std::optional<Answers> answers) {
            if (answers && self.m_generation == generation) {
                for (const auto& [id, hasToken] : *answers) {
                    self.m_answers[id] = Answer{hasToken, generation};
                }
            }
            self.applyAnswers();
            // m_running is cleared before the restart check, because startLookup sets it again.
            self.m_running = false;
            // A lookup that got no answers is not started again at once,
            // which would spin while no thread can be made: the next peer
            // list or sign-in asks again.
            if (self.m_queued || (answers && self.needsLookup())) {
                self.startLookup();
            }
        });
}

}  // namespace app
