#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/Clipboard/Pasteboard.hpp"

namespace kit {

class Connection;

// A session's side of the clipboard relay: copied text goes to the remote
// computer as one clipboard message on the session's connection. A session in
// view-only mode shares nothing, so the session says through `mayShare`
// whether text may go out now (asked on the main thread for every text).
class ConnectionClipboardPeer final : public ClipboardPeer
{
public:
    ConnectionClipboardPeer(std::shared_ptr<Connection> connection, std::function<bool()> mayShare);

    void sendText(const std::string& text) override;

private:
    const std::shared_ptr<Connection> m_connection;
    const std::function<bool()> m_mayShare;
};

}  // namespace kit
