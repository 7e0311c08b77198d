/*
 * Checks whether a newer release exists by fetching a web page and comparing the version it names
 * with the running one. run() first makes sure the running version can be parsed. It then has
 * within() run the fetch on its own thread against a time-out and a stop token, and turns errors
 * it catches into a failed Result with a one-line message. A version is dot-separated groups of
 * digits: isVersion() checks it, versionParts() reads it, and isNewer() compares group by group.
 */
#include "app/core/UpdateCheck/UpdateCheck.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Util/Decimal.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/OneShot.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "app/core/UpdateCheck/UpdateCheckFetch.hpp"

#ifndef TOLLIVANE_UPDATE_PAGE
#error "TOLLIVANE_UPDATE_PAGE must name the product web page (set by the build)"
#endif

namespace app {
namespace {

// Rejects a wrong build setting at compile time; page() repeats a fuller check at run time.
static_assert(std::string_view(TOLLIVANE_UPDATE_PAGE).starts_with("https://"),
              "the product web page must be an https address");

constexpr std::string_view kCouldNotCheck = "Couldn't check: ";
constexpr int kMaxVersionGroups = 4;
// Six digits keep each group at most 999999, so the long that versionParts() reads it into cannot
// overflow.
constexpr std::size_t kMaxGroupDigits = 6;

// The first word of a running version such as "1.4 (77)": spaces, and only
// spaces, separate words.
std::string_view versionWord(std::string_view text)
{
    // Example: "  1.4 (77)" gives "1.4". An empty or all-space text gives an empty view, which
    // isVersion() rejects.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    text.remove_prefix(start);
    return text.substr(0, text.find(' '));
}

// The groups of a version as integers; nothing when `text` is no version.
std::optional<std::vector<long>> versionParts(std::string_view text)
{
    if (!UpdateCheck::isVersion(text)) {
        return std::nullopt;
    }
    std::vector<long> parts;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view group = text.substr(0, dot);
        long value = 0;
        // isVersion() has ensured each group is 1 to 6 digits, so from_chars parses the whole
        // group; "1.10" gives {1, 10}.
        std::from_chars(group.data(), group.data() + group.size(), value);
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

UpdateCheck::Result failed(std::string_view why)
{
    std::string message(kCouldNotCheck);
    // One trailing period is dropped before one is added, so an error text ending in a period
    // doesn't end in two.
    if (why.ends_with('.')) {
        why.remove_suffix(1);
    }
    message.append(why);
    message.push_back('.');
    return {UpdateCheck::Outcome::failed, std::move(message), std::nullopt};
}

// The whole seconds of a time-out, as the time-out message names them.
long long wholeSeconds(double seconds)
{
    constexpr double kLargest = 1e15;
    // Written as !(seconds > 0) so that NaN, zero and negatives give 0. Then 2.9 gives 2, and
    // infinity is capped at 1e15 so the cast stays within long long.
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<long long>(std::min(std::trunc(seconds), kLargest));
}

// The fetch's outcome, handed from its thread to the caller waiting in run():
// the page (nothing when there is none) or the fetch's error.
using Fetched = std::variant<std::optional<UpdateCheckFetch::Page>, std::exception_ptr>;

// Races the fetch, on a thread of its own, against `timeout` on `clock`.
// Gives the page when the fetch ends first and nothing when the time-out
// does; rethrows the fetch's error, and throws cancelled when `stop` comes
// first. Whoever loses, the fetch has been stopped and waited for when this
// returns.
std::optional<UpdateCheckFetch::Page> within(double timeout, kit::MonotonicClock& clock,
                                             const std::stop_token& stop,
                                             const UpdateCheckFetch::Request& request)
{
    // fetched is declared outside the block below, so it outlives the fetcher thread that writes
    // it by reference.
    kit::OneShot<Fetched> fetched;
    bool inTime = false;
    {
        const kit::NamedThread fetcher = kit::NamedThread::start(
            "Tollivane check", kit::NamedThread::Ending::joined,
            [&fetched, &request](const std::stop_token& fetchStop) {
                try {
                    fetched.set(Fetched(std::in_place_index<0>,
                                        UpdateCheckFetch::fetch(request, fetchStop)));
                } catch (...) {
                    fetched.set(Fetched(std::in_place_index<1>, std::current_exception()));
                }
            });
        // inTime is false when the time-out or the stop came first. A page arriving while the
        // fetcher is being stopped is then ignored.
        inTime = fetched.wait(timeout, clock, stop);
    }  // The fetcher is asked to stop and waited for here.
    if (!inTime) {
        if (stop.stop_requested()) {
            throw kit::TollivaneError::cancelled();
        }
        return std::nullopt;
    }
    if (fetched.value().index() == 1) {
        std::rethrow_exception(std::get<1>(fetched.value()));
    }
    return std::move(std::get<0>(fetched.value()));
}

}  // namespace

const std::string& UpdateCheck::page()
{
    // Built once, on the first call. A build setting that isn't an https address ends the process
    // here, before any check runs.
    static const std::string address = [] {
        std::string text = TOLLIVANE_UPDATE_PAGE;
        if (!UpdateCheckFetch::isHttpsAddress(text)) {
            std::fprintf(stderr, "The product web page \"%s\" is not an https address.\n",
                         text.c_str());
            std::abort();
        }
        return text;
    }();
    return address;
}

UpdateCheck::Result UpdateCheck::run(std::string_view current, const std::string& page,
                                     double timeout, const Configuration& configuration,
                                     kit::MonotonicClock& clock, const std::stop_token& stop)
{
    const std::string_view word = versionWord(current);
    // A running version with no comparable first word fails at once, with no network access.
    if (!versionParts(word)) {
        return failed("this build's version can't be compared");
    }
    try {
        // The user agent carries only the version word, e.g. 1.4 for a running "1.4 (77)".
        const UpdateCheckFetch::Request request{page, "Tollivane/" + std::string(word) + " (Linux)",
                                                configuration.caFile};
        const std::optional<UpdateCheckFetch::Page> fetched = within(timeout, clock, stop, request);
        if (!fetched) {
            return failed("no answer within " + kit::decimalText(wholeSeconds(timeout)) +
                          " seconds");
        }
        // Any status outside 200–299 fails. For example, 404 gives "Couldn't check: the web page
        // answered 404."
        if (fetched->status < 200 || fetched->status > 299) {
            return failed("the web page answered " + kit::decimalText(fetched->status));
        }
        std::optional<std::string> latest = versionOnPage(fetched->body);
        if (!latest) {
            return failed("the web page didn't say which version is current");
        }
        if (isNewer(*latest, current)) {
            std::string message = "Version " + *latest + " is available.";
            return {Outcome::newer, std::move(message), std::move(latest)};
        }
        return {Outcome::upToDate, "You have the latest version.", std::move(latest)};
    } catch (const std::exception& error) {
        // An error raised after a stop was requested is reported as cancelled, not as a failed
        // check.
        if (stop.stop_requested()) {
            throw kit::TollivaneError::cancelled();
        }
        return failed(error.what());
    }
}

bool UpdateCheck::isVersion(std::string_view text)
{
    int dots = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > kMaxGroupDigits) {
                return false;
            }
        } else if (c == '.') {
            // Rejects a leading dot, two dots in a row, and a fourth dot; the final return rejects
            // empty text and a trailing dot.
            if (digits == 0 || ++dots >= kMaxVersionGroups) {
                return false;
            }
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0;
}

bool UpdateCheck::isNewer(std::string_view latest, std::string_view current)
{
    const std::optional<std::vector<long>> a = versionParts(latest);
    const std::optional<std::vector<long>> b = versionParts(versionWord(current));
    if (!a || !b) {
        return false;
    }
    // The shorter version is padded with zeros: "1.4" and "1.4.0" are equal, so not newer, while
    // "1.10" is newer than "1.9 (77)".
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const long x = i < a->size() ? (*a)[i] : 0;
        const long y = i < b->size() ? (*b)[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

}  // namespace app
