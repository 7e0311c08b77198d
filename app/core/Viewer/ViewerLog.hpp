#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// The viewer windows' lines in the system log (syslog, ident "tollivane").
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

    // `text` with every control character replaced by U+FFFD.
    static std::string printable(std::string_view text);

private:
    static void write(const std::string& line);
};

}  // namespace app
