#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Turns the file-transfer engine's progress reports into the one line of text
// and the fraction that the viewer's transfer line shows: what moves, which
// file of how many, how much of how much, the rate and the time left.
//
// One run per direction; the rate is smoothed over about five seconds and is
// shown only once a run is two seconds old. A plain value used on the main
// thread only.
class TransferMeter
{
public:
    struct View
    {
        std::string text;
        double fraction = 0;
        // The bytes of `text` that give the file's name (shortName).
        std::size_t nameStart = 0;
        std::size_t nameSize = 0;

        bool operator==(const View&) const = default;
    };

    // Numbers are written with std::to_chars, never through the C locale;
    // `decimalSeparator` is the user's decimal mark (a "." by default).
    explicit TransferMeter(std::shared_ptr<MonotonicClock> clock,
                           std::string decimalSeparator = ".");

    // Takes one report and returns what to show. For sending, `done` and
    // `total` count the whole batch; for receiving, the current file.
    View progress(bool outgoing, std::string_view name, int index, int count, std::int64_t done,
                  std::int64_t total);

    // The direction's batch was sent, received or failed.
    void ended(bool outgoing);
    void reset();

    // "512 B", "1.5 KB", "20 KB", "1024 KB": 1024-based units, one decimal
    // below 10 in a unit.
    static std::string size(std::int64_t bytes, std::string_view decimalSeparator = ".");

    // "about 5 s left" … "about 2 h 5 min left", or nothing for a negative,
    // infinite, not-a-number or 100-hour-plus estimate.
    static std::optional<std::string> left(double seconds);

    // A name of more than 40 user-perceived characters cut to its first 23
    // (trimmed), "…" and its last 17.
    static std::string shortName(std::string_view name);

private:
    struct Sample
    {
        double at;
        std::int64_t bytes;
    };
    struct Run
    {
        std::vector<Sample> samples;
        double started = 0;
        std::int64_t lastDone = 0;
        std::int64_t finished = 0;
        std::int64_t fileTotal = 0;
        int index = 0;
        std::set<int> opened;
        View view;
    };

    std::string amount(std::int64_t done, std::int64_t total) const;

    std::shared_ptr<MonotonicClock> m_clock;
    std::string m_decimalSeparator;
    std::optional<Run> m_sending;
    std::optional<Run> m_receiving;
};

}  // namespace kit
