/*
 * Wraps one session's connection as a clipboard peer: each text the relay hands over is sent as
 * one clipboard message, unless the session's mayShare callback refuses it.
 */
#include "kit/Clipboard/ConnectionClipboardPeer.hpp"

#include <utility>

#include "kit/Messages/Clipboard.hpp"
#include "kit/Net/Connection.hpp"

namespace kit {

ConnectionClipboardPeer::ConnectionClipboardPeer(std::shared_ptr<Connection> connection,
                                                 std::function<bool()> mayShare)
    : m_connection(std::move(connection)), m_mayShare(std::move(mayShare))
{}

void ConnectionClipboardPeer::sendText(const std::string& text)
{
    // An empty mayShare counts as always allowed; a set one is asked again for every text, so
    // turning on view-only mode takes effect from the next send.
    if (m_mayShare && !m_mayShare()) {
        return;
    }
    // A closed connection drops the message by itself.
    m_connection->send(Clipboard{text});
}

}  // namespace kit
