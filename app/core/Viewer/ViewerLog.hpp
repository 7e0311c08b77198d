#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// The viewer windows' lines in the system log (syslog, ident "tollivane"),
// also written to standard error.
// Host names and reasons come from the peer: they are written only as
// arguments of a fixed format, with control characters replaced.
class ViewerLog
{
public:
    using Sink = std::function<void(const std::string& line)>;

    // Lines go to `sink` from now on; an empty sink restores syslog. For tests.
    static void setSink(Sink sink);

    // "Viewer of <host> closed by <who>".
    static void closed(std::string_view host, std::string_view who);
    // "Viewer of <host> disconnected: <reason>".
    static void disconnected(std::string_view host, std::string_view reason);

    // The automatic reconnect.
    // "Viewer of <host>: Cancel ignored, the panel had only just appeared".
    static void cancelIgnored(std::string_view host);
    // "Connection to <host> lost: reconnecting".
    static void lost(std::string_view host);
    // "Reconnecting to <host>: no address for it".
    static void noAddress(std::string_view host);
    // "Reconnecting to <host>: <result>", one attempt.
    static void attempt(std::string_view host, std::string_view result);
    // "Gave up reconnecting to <host>: <text>".
    static void gaveUp(std::string_view host, std::string_view text);
    // "Reconnected to <host> after its window closed".
    static void reconnectedTooLate(std::string_view host);
    // "Reconnecting to <host> cancelled".
    static void reconnectCancelled(std::string_view host);
    // "Reconnected to <host>".
    static void reconnected(std::string_view host);
    // "The X server refused to put the picture from shared memory (error
    // <code>); the viewer draws it itself from now on".
    static void picturePutRefused(int errorCode);

    // `text` with every control character replaced by U+FFFD.
    static std::string printable(std::string_view text);

private:
    static void write(const std::string& line);
};

}  // namespace app
