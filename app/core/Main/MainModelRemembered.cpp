/*
 * Keeps, for each discovered peer, a cached answer to whether the store holds a host token, tagged
 * with the generation it was asked under. Lookups run in the background, with at most one in
 * flight; a flag records any request that arrives meanwhile. Seen known hosts are also recorded,
 * and typed manual addresses are resolved, in the background. Each result comes back through a
 * callback on the model, which then marks the rows as possibly changed.
 */
#include <algorithm>
#include <utility>

#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Wire/Proto.hpp"

#include "app/core/Main/MainModel.hpp"

namespace app {

void MainModel::applyRememberedCache()
{
    std::set<std::string> current;
    for (const auto& peer : m_peers.get()) {
        current.insert(peer.id);
    }
    // Entries for peers no longer listed are dropped, so the cache never holds more than the
    // current peers. A peer that comes back is looked up again.
    std::erase_if(m_rememberedTokens,
                  [&](const auto& entry) { return !current.contains(entry.first); });
    std::set<std::string> remembered;
    for (const auto& [id, entry] : m_rememberedTokens) {
        if (entry.hasToken) {
            remembered.insert(id);
        }
    }
    m_remembered.set(std::move(remembered));
    rowsMayHaveChanged();
}

bool MainModel::needsRememberedLookup() const
{
    // A peer needs a lookup when it has no entry, or when its entry is from an older generation.
    // For example, an entry from generation 2 needs one while m_rememberedGeneration is 3.
    return std::ranges::any_of(m_peers.get(), [&](const kit::Peer& peer) {
        const auto found = m_rememberedTokens.find(peer.id);
        return found == m_rememberedTokens.end() ||
               found->second.generation < m_rememberedGeneration;
    });
}

void MainModel::askForRememberedLookup()
{
    if (!needsRememberedLookup()) {
        return;
    }
    if (m_rememberedLookupRunning) {
        // Only one lookup runs at a time. A request that arrives meanwhile only sets the flag, and
        // the finishing lookup then starts the next one.
        m_rememberedLookupQueued = true;
    } else {
        startRememberedLookup();
    }
}

void MainModel::startRememberedLookup()
{
    m_rememberedLookupRunning = true;
    m_rememberedLookupQueued = false;
    // The generation is captured so that answers from a lookup overtaken by a newer
    // m_rememberedGeneration are discarded rather than cached.
    const int generation = m_rememberedGeneration;
    std::vector<std::string> ids;
    for (const auto& peer : m_peers.get()) {
        const auto found = m_rememberedTokens.find(peer.id);
        if (found == m_rememberedTokens.end() || found->second.generation < generation) {
            ids.push_back(peer.id);
        }
    }
    using Answers = std::map<std::string, bool>;
    background<Answers>(
        [ids = std::move(ids), store = m_store] {
            Answers answers;
            for (const auto& id : ids) {
                // This runs off the main thread. The store is captured by shared pointer, so it
                // stays alive for the whole lookup.
                answers[id] = store->hasHostToken(id);
            }
            return answers;
        },
        [generation](MainModel& self, std::optional<Answers> answers) {
            // Even without answers, the cache is re-applied below, so entries for peers that have
            // left are still pruned.
            if (answers && self.m_rememberedGeneration == generation) {
                for (const auto& [id, hasToken] : *answers) {
                    self.m_rememberedTokens[id] = TokenEntry{hasToken, generation};
                }
            }
            self.applyRememberedCache();
            self.m_rememberedLookupRunning = false;
            // A lookup that got no answers is not started again at once,
            // which would spin while no thread can be made: the next peer
            // list or sign-in asks again.
            if (self.m_rememberedLookupQueued || (answers && self.needsRememberedLookup())) {
                self.startRememberedLookup();
            }
        });
}

void MainModel::seeKnownHosts(const std::vector<kit::Peer>& list)
{
    background<bool>([store = m_store, list,
                      date = m_services.date] { return store->seeKnownHosts(list, date()); },
                     [](MainModel& self, std::optional<bool> saved) {
                         // The rows are refreshed only when the store reports true; a missing
                         // result counts as nothing saved.
                         if (saved.value_or(false)) {
                             self.rowsMayHaveChanged();
                         }
                     });
}

void MainModel::refreshManualResolved()
{
    // Each refresh bumps the counter, and a result whose generation is no longer current is
    // dropped. So only the latest refresh is applied, even when an earlier one finishes later.
    const int generation = ++m_manualRefreshGeneration;
    using Resolved = std::map<std::string, std::string>;
    background<Resolved>(
        [entries = m_store->settings().manualHosts, resolve = m_services.resolve] {
            // One after the other, never in parallel.
            Resolved resolved;
            for (const auto& entry : entries) {
                // When the entry parses as an endpoint with the default TCP port, only its host
                // part is resolved; otherwise the whole text is. The map is keyed by the typed
                // entry either way.
                const auto endpoint = kit::NetPolicy::parseEndpoint(entry, kit::proto::kTcpPort);
                try {
                    if (const auto address = resolve(endpoint ? endpoint->host : entry)) {
                        resolved[entry] = address->description();
                    }
                } catch (const std::exception&) {
                    // Left out, like a name that does not resolve.
                }
            }
            return resolved;
        },
        [generation](MainModel& self, std::optional<Resolved> resolved) {
            if (self.m_manualRefreshGeneration != generation) {
                return;
            }
            // A missing result clears the resolved map instead of keeping the old one.
            self.m_manualResolved.set(resolved.value_or(Resolved{}));
            self.rowsMayHaveChanged();
        });
}

}  // namespace app
