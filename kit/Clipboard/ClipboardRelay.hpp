#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Clipboard/Pasteboard.hpp"
#include "kit/Util/MainExecutor.hpp"

namespace kit {

// Shares plain text between the local clipboard and every open viewer
// session, both ways. One relay per process, made by the main window's model;
// each session registers while it runs.
//
// Local copies are found by polling the pasteboard's change count every
// 0.5 s, only while sharing is on and at least one session is registered;
// new text goes to every session. Text from one session is written to the
// pasteboard and forwarded to the others, never echoed back. Private
// contents, empty texts and texts over 1,000,000 UTF-16 code units are never
// shared or applied.
//
// A session is never sent the text it last exchanged with the relay, sent
// either way: its computer has that text already. The change count also
// moves when nobody copied anything new (Wayland announces another
// program's contents again each time one of this program's windows gets the
// keyboard), and when a clipboard manager takes over the text a session just
// sent; neither is worth a message. A different text, or a session's own
// copies, always go through.
//
// Confined to the main thread of `executor`: every member is called there,
// and peers are called there, synchronously, in registration order. The
// relay holds its peers weakly and its polling holds the relay weakly.
class ClipboardRelay : public std::enable_shared_from_this<ClipboardRelay>
{
public:
    // A point in the clipboard's history: the change count a session had
    // dealt with when it left, under which switching-on of sharing, and the
    // text it last exchanged, which its successor is not sent again.
    struct Mark
    {
        std::int64_t seen = 0;
        std::int64_t epoch = 0;
        std::optional<std::string> exchanged;
        bool operator==(const Mark&) const = default;
    };

    static constexpr std::size_t kMaxLength = 1'000'000;
    static constexpr double kPollInterval = 0.5;
    // Pasteboard types by which applications mark contents as secret or
    // short-lived; the last is what Linux password managers set.
    static constexpr std::array<std::string_view, 3> kPrivateTypes = {
        "org.nspasteboard.ConcealedType",
        "org.nspasteboard.TransientType",
        "x-kde-passwordManagerHint",
    };

    // No peers and no polling yet, even when enabled: polling starts with the
    // first peer.
    static std::shared_ptr<ClipboardRelay> create(std::shared_ptr<Pasteboard> pasteboard,
                                                  std::shared_ptr<MainExecutor> executor,
                                                  bool enabled);
    ~ClipboardRelay();
    ClipboardRelay(const ClipboardRelay&) = delete;
    ClipboardRelay& operator=(const ClipboardRelay&) = delete;

    bool enabled() const { return m_enabled; }
    // Switching sharing on passes over whatever was copied while it was off.
    void setEnabled(bool enabled);

    // Adds a session. With `resuming` (the mark its predecessor left with),
    // the session gets the current text if the clipboard changed since then
    // and the text is not the one the predecessor last exchanged.
    // Registering a session twice does nothing.
    void registerPeer(const std::shared_ptr<ClipboardPeer>& peer,
                      std::optional<Mark> resuming = std::nullopt);
    // Removes a session; the mark tells where it left off. Nothing for a
    // session that is not registered.
    std::optional<Mark> unregisterPeer(const ClipboardPeer* peer);
    bool hasPeers() const;

    // Text that arrived from the session `from`.
    void applyRemote(const std::string& text, const ClipboardPeer* from);

    // Looks at the pasteboard once.
    void poll();
    // poll(), but only when sharing is on and a session is registered.
    void checkNow();

    // Reads the pasteboard's text through three functions, giving nothing
    // when the contents are private before or after the read, or changed
    // while being read.
    static std::optional<std::string> readText(
        const std::function<std::int64_t()>& changeCount,
        const std::function<std::vector<std::string>()>& types,
        const std::function<std::optional<std::string>()>& text);
    static bool isPrivate(const std::vector<std::string>& types);
    // The length of UTF-8 `text` in UTF-16 code units, counted up to `limit`
    // + 1 at most.
    static std::size_t utf16Length(std::string_view text, std::size_t limit = kMaxLength);

private:
    struct Registered
    {
        const ClipboardPeer* identity;
        std::weak_ptr<ClipboardPeer> peer;
        // The text last sent to this session or applied from it; nothing
        // when its clipboard may hold something the relay never saw. Shared
        // between the sessions one text went to.
        std::shared_ptr<const std::string> exchanged;
    };

    ClipboardRelay(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<MainExecutor> executor,
                   bool enabled);

    // Forgets sessions that went away without unregistering.
    void dropGone();
    std::optional<std::string> shareableText();
    // Sends `text` to every session except `except` and those that last
    // exchanged it.
    void sendToPeers(const std::shared_ptr<const std::string>& text, const ClipboardPeer* except);
    Registered* find(const ClipboardPeer* peer);
    void updatePolling();
    void schedulePoll();
    void pollTick();
    void checkThread() const;

    const std::shared_ptr<Pasteboard> m_pasteboard;
    const std::shared_ptr<MainExecutor> m_executor;
    bool m_enabled;
    std::vector<Registered> m_peers;
    std::int64_t m_seen = 0;
    std::int64_t m_sharingSince = 0;
    std::int64_t m_sharingEpoch = 0;
    // The next poll, while polling runs.
    TimerHandle m_pollTimer;
};

}  // namespace kit
