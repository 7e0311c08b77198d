#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kit {

// The system clipboard as the clipboard relay sees it. The app implements it
// over its toolkit's clipboard, reading through ClipboardRelay::readText so
// that private contents are never handed out. Used on the main thread only.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // A number that changes whenever the clipboard's contents change.
    virtual std::int64_t changeCount() const = 0;
    // The current plain text (UTF-8), or nothing when there is no text or the
    // contents are private.
    virtual std::optional<std::string> readText() = 0;
    // Replaces the contents with `text`; true when that succeeded.
    virtual bool write(const std::string& text) = 0;
};

// One viewer session as the clipboard relay sees it: where copied text goes.
// Called on the main thread. Peers are told apart by object identity.
class ClipboardPeer
{
public:
    virtual ~ClipboardPeer() = default;

    // Sends `text` to this session's remote computer.
    virtual void sendText(const std::string& text) = 0;
};

}  // namespace kit
