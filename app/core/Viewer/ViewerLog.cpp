/*
 * Turns each viewer event into one fixed sentence, passes every peer-supplied part through
 * printable, and hands the line to write. write sends it to the sink installed by setSink, or to
 * syslog when no sink is set. The sink lives in function-local statics guarded by one mutex, so
 * setSink and write may run on different threads.
 */
#include "app/core/Viewer/ViewerLog.hpp"

#include <syslog.h>

#include <array>
#include <charconv>
#include <mutex>
#include <string>

namespace app {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

ViewerLog::Sink& sink()
{
    // An empty Sink, the starting value, means lines go to syslog.
    static ViewerLog::Sink current;  // Guarded by sinkMutex().
    return current;
}

}  // namespace

void ViewerLog::setSink(Sink replacement)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(replacement);
}

void ViewerLog::closed(std::string_view host, std::string_view who)
{
    write("Viewer of " + printable(host) + " closed by " + printable(who));
}

void ViewerLog::disconnected(std::string_view host, std::string_view reason)
{
    write("Viewer of " + printable(host) + " disconnected: " + printable(reason));
}

void ViewerLog::cancelIgnored(std::string_view host)
{
    write("Viewer of " + printable(host) + ": Cancel ignored, the panel had only just appeared");
}

void ViewerLog::lost(std::string_view host)
{
    write("Connection to " + printable(host) + " lost: reconnecting");
}

void ViewerLog::noAddress(std::string_view host)
{
    write("Reconnecting to " + printable(host) + ": no address for it");
}

void ViewerLog::attempt(std::string_view host, std::string_view result)
{
    write("Reconnecting to " + printable(host) + ": " + printable(result));
}

void ViewerLog::gaveUp(std::string_view host, std::string_view text)
{
    write("Gave up reconnecting to " + printable(host) + ": " + printable(text));
}

void ViewerLog::reconnectedTooLate(std::string_view host)
{
    write("Reconnected to " + printable(host) + " after its window closed");
}

void ViewerLog::reconnectCancelled(std::string_view host)
{
    write("Reconnecting to " + printable(host) + " cancelled");
}

void ViewerLog::reconnected(std::string_view host) { write("Reconnected to " + printable(host)); }

void ViewerLog::picturePutRefused(int errorCode)
{
    // Sixteen characters hold any 32-bit int with its sign, "-2147483648" being eleven. to_chars
    // writes no terminator, so the string is built from the range [data, end).
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), errorCode).ptr;
    write("The X server refused to put the picture from shared memory (error " +
          std::string(digits.data(), end) + "); the viewer draws it itself from now on");
}

std::string ViewerLog::printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00–0x1F and DEL each become the three UTF-8 bytes of U+FFFD, so "a\nb" cannot
        // end the log line early. Bytes from 0x80 up pass unchanged, so multibyte UTF-8 names
        // survive.
        if (byte < 0x20 || byte == 0x7f) {
            out += "\uFFFD";
        } else {
            out += c;
        }
    }
    return out;
}

void ViewerLog::write(const std::string& line)
{
    // The sink is copied under the lock and called outside it, so a sink that logs or calls
    // setSink does not deadlock, and a concurrent setSink cannot destroy the function mid-call.
    Sink current;
    {
        std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current) {
        current(line);
        return;
    }
    // The log is opened only once, on the first line that reaches syslog. The line is passed as
    // the argument of "%s", so a '%' in a host name is printed as is.
    static std::once_flag opened;
    // Standard error too: a program started from a terminal shows what its
    // viewers did, and so does one without a system logger.
    std::call_once(opened, [] { ::openlog("tollivane", LOG_PID | LOG_PERROR, LOG_USER); });
    ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace app
