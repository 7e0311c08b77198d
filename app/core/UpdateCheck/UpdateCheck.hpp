#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "kit/Util/MonotonicClock.hpp"

namespace app {

// Answers one question for the About window: does the product web page name a
// newer version than the running one? The page announces its version in
// <meta name="tollivane-version" content="1.4.2">. Nothing is kept between
// calls, and calls may run at the same time.
//
// run() blocks its caller for at most the time-out, so it belongs on a worker
// thread, never on the main thread. The request itself runs on a thread of
// its own ("Tollivane check") that run() stops and waits for before it
// returns, so no work outlives the call. Every failure is a Result with
// outcome failed and a sentence to show; the only thing thrown is
// TollivaneError::cancelled, when the caller's stop was requested.
class UpdateCheck
{
public:
    UpdateCheck() = delete;

    enum class Outcome
    {
        upToDate,
        newer,
        failed,
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        // The sentence shown to the user, as it stands.
        std::string message;
        // The version the page names; absent when the check failed.
        std::optional<std::string> latest;

        bool operator==(const Result&) const = default;
    };

    // How the request is made, beyond the page's address.
    struct Configuration
    {
        // A PEM file of the only certificate authorities to trust; empty for
        // the system's trusted certificates. Tests point it at their own.
        std::string caFile;
    };

    // The product web page, fixed when the program is built. An address that
    // is not an https address stops the process on first use.
    static const std::string& page();

    // Fetches `page` and compares the version it names with the version word
    // of `current` (the running version, possibly followed by a build note
    // after a space). Gives up when `timeout` seconds pass on `clock` without
    // an answer. A `current` that is no version fails without any network
    // access.
    static Result run(std::string_view current, const std::string& page, double timeout,
                      const Configuration& configuration, kit::MonotonicClock& clock,
                      const std::stop_token& stop);

    // Whether `text` is a version: one to four groups of one to six decimal
    // digits joined by ".", and nothing else (no spaces, no line end).
    static bool isVersion(std::string_view text);

    // Whether the version text `latest` is strictly greater than the version
    // word of `current`, compared group by group with missing groups as 0
    // (1.4 equals 1.4.0). False when either is no version.
    static bool isNewer(std::string_view latest, std::string_view current);

    // The version named by the first <meta> tag whose name attribute is
    // "tollivane-version" (any case), or nothing when there is no such tag or
    // its content, trimmed of spaces and tabs, is no version. Takes time
    // linear in the page; ill-formed UTF-8 reads as U+FFFD.
    static std::optional<std::string> versionOnPage(std::string_view page);

    // The value of the attribute `name` (ASCII, matched in any case) in one
    // tag's text: double-quoted, single-quoted, or an unquoted run up to white
    // space or ">". The name counts only where no letter, digit, underscore
    // or "-" stands right before it, so data-name is not name. A view into
    // `tag`; nothing when the attribute is missing.
    static std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);
};

}  // namespace app
