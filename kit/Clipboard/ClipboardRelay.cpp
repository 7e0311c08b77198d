#include "kit/Clipboard/ClipboardRelay.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kit {

std::shared_ptr<ClipboardRelay> ClipboardRelay::create(std::shared_ptr<Pasteboard> pasteboard,
                                                       std::shared_ptr<MainExecutor> executor,
                                                       bool enabled)
{
    return std::shared_ptr<ClipboardRelay>(
        new ClipboardRelay(std::move(pasteboard), std::move(executor), enabled));
}

ClipboardRelay::ClipboardRelay(std::shared_ptr<Pasteboard> pasteboard,
                               std::shared_ptr<MainExecutor> executor, bool enabled)
    : m_pasteboard(std::move(pasteboard)), m_executor(std::move(executor)), m_enabled(enabled)
{}

ClipboardRelay::~ClipboardRelay() { m_pollTimer.cancel(); }

void ClipboardRelay::checkThread() const { assert(m_executor->isMainThread()); }

void ClipboardRelay::setEnabled(bool enabled)
{
    checkThread();
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    if (enabled) {
        const std::int64_t count = m_pasteboard->changeCount();
        m_seen = count;
        m_sharingSince = count;
        ++m_sharingEpoch;
    }
    updatePolling();
}

bool ClipboardRelay::hasPeers() const
{
    return std::any_of(m_peers.begin(), m_peers.end(),
                       [](const Registered& r) { return !r.peer.expired(); });
}

void ClipboardRelay::registerPeer(const std::shared_ptr<ClipboardPeer>& peer,
                                  std::optional<Mark> resuming)
{
    checkThread();
    // A session that died without leaving may have had this address.
    dropGone();
    if (!peer || std::any_of(m_peers.begin(), m_peers.end(),
                             [&](const Registered& r) { return r.identity == peer.get(); })) {
        return;
    }
    const std::int64_t count = m_pasteboard->changeCount();
    if (m_peers.empty()) {
        // The first session does not get what was copied before it came.
        m_seen = count;
    } else if (m_enabled) {
        // A pending copy goes to the sessions already here, not the newcomer.
        poll();
    }
    Registered entry{peer.get(), peer, nullptr};
    if (resuming && resuming->exchanged) {
        // The same computer as before, whose clipboard has that text.
        entry.exchanged = std::make_shared<const std::string>(*resuming->exchanged);
    }
    if (resuming && m_enabled) {
        const std::int64_t since =
            resuming->epoch == m_sharingEpoch ? resuming->seen : m_sharingSince;
        if (count != since) {
            if (auto text = shareableText();
                text && !(entry.exchanged && *entry.exchanged == *text)) {
                entry.exchanged = std::make_shared<const std::string>(std::move(*text));
                peer->sendText(*entry.exchanged);
            }
        }
    }
    m_peers.push_back(std::move(entry));
    updatePolling();
}

std::optional<ClipboardRelay::Mark> ClipboardRelay::unregisterPeer(const ClipboardPeer* peer)
{
    checkThread();
    const Registered* leaving = find(peer);
    if (leaving == nullptr) {
        return std::nullopt;
    }
    Mark mark{m_seen, m_sharingEpoch, std::nullopt};
    if (leaving->exchanged) {
        mark.exchanged = *leaving->exchanged;
    }
    std::erase_if(m_peers, [&](const Registered& r) { return r.identity == peer; });
    updatePolling();
    return mark;
}

void ClipboardRelay::applyRemote(const std::string& text, const ClipboardPeer* from)
{
    checkThread();
    const bool applied =
        m_enabled && !text.empty() && utf16Length(text) <= kMaxLength && m_pasteboard->write(text);
    // Looked up after the write, which calls out of the relay.
    Registered* source = find(from);
    if (!applied) {
        // The session's computer now holds a text this one does not: a copy
        // here of what was exchanged before is news to it.
        if (source != nullptr) {
            source->exchanged.reset();
        }
        return;
    }
    // The change just made is dealt with, so the next poll does not send it
    // back.
    m_seen = m_pasteboard->changeCount();
    auto shared = std::make_shared<const std::string>(text);
    if (source != nullptr) {
        source->exchanged = shared;
    }
    sendToPeers(shared, from);
}

void ClipboardRelay::poll()
{
    checkThread();
    // A session that died without leaving is no one to read the clipboard
    // for; once none is left, polling ends with this tick.
    dropGone();
    const std::int64_t count = m_pasteboard->changeCount();
    if (count == m_seen) {
        return;
    }
    // Passed over for good even when nothing may be sent.
    m_seen = count;
    if (!m_enabled || m_peers.empty()) {
        return;
    }
    if (auto text = shareableText()) {
        sendToPeers(std::make_shared<const std::string>(std::move(*text)), nullptr);
    }
}

void ClipboardRelay::checkNow()
{
    checkThread();
    if (m_enabled && !m_peers.empty()) {
        poll();
    }
}

void ClipboardRelay::dropGone()
{
    std::erase_if(m_peers, [](const Registered& r) { return r.peer.expired(); });
}

std::optional<std::string> ClipboardRelay::shareableText()
{
    auto text = m_pasteboard->readText();
    if (!text || text->empty() || utf16Length(*text) > kMaxLength) {
        return std::nullopt;
    }
    return text;
}

ClipboardRelay::Registered* ClipboardRelay::find(const ClipboardPeer* peer)
{
    const auto found = std::find_if(m_peers.begin(), m_peers.end(),
                                    [&](const Registered& r) { return r.identity == peer; });
    return found == m_peers.end() ? nullptr : &*found;
}

void ClipboardRelay::sendToPeers(const std::shared_ptr<const std::string>& text,
                                 const ClipboardPeer* except)
{
    // A peer may register or leave while being told; those taken here are
    // told all the same, in registration order.
    std::vector<std::shared_ptr<ClipboardPeer>> targets;
    for (auto& r : m_peers) {
        if (r.identity == except || (r.exchanged && *r.exchanged == *text)) {
            continue;
        }
        if (auto peer = r.peer.lock()) {
            r.exchanged = text;
            targets.push_back(std::move(peer));
        }
    }
    for (const auto& peer : targets) {
        peer->sendText(*text);
    }
}

void ClipboardRelay::updatePolling()
{
    if (m_enabled && !m_peers.empty()) {
        if (!m_pollTimer) {
            schedulePoll();
        }
        return;
    }
    m_pollTimer.cancel();
    m_pollTimer = {};
}

void ClipboardRelay::schedulePoll()
{
    std::weak_ptr<ClipboardRelay> weak = weak_from_this();
    m_pollTimer = m_executor->postAfter(kPollInterval, [weak] {
        if (auto self = weak.lock()) {
            self->pollTick();
        }
    });
}

void ClipboardRelay::pollTick()
{
    // Cleared first: if a peer stops and restarts polling from inside poll(),
    // that new schedule stands and no second one is made.
    m_pollTimer = {};
    poll();
    if (!m_pollTimer && m_enabled && !m_peers.empty()) {
        schedulePoll();
    }
}

std::optional<std::string> ClipboardRelay::readText(
    const std::function<std::int64_t()>& changeCount,
    const std::function<std::vector<std::string>()>& types,
    const std::function<std::optional<std::string>()>& text)
{
    const std::int64_t before = changeCount();
    if (isPrivate(types())) {
        return std::nullopt;
    }
    auto result = text();
    // The contents may have turned private, or changed, while being read.
    if (isPrivate(types()) || changeCount() != before) {
        return std::nullopt;
    }
    return result;
}

bool ClipboardRelay::isPrivate(const std::vector<std::string>& types)
{
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        return std::find(kPrivateTypes.begin(), kPrivateTypes.end(), type) != kPrivateTypes.end();
    });
}

std::size_t ClipboardRelay::utf16Length(std::string_view text, std::size_t limit)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) {
            continue;  // continuation byte
        }
        // A four-byte sequence is a character outside the BMP: a surrogate
        // pair in UTF-16.
        units += byte >= 0xF0 ? 2 : 1;
        if (units > limit) {
            break;
        }
    }
    return units;
}

}  // namespace kit
