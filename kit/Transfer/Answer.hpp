#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/OneShot.hpp"

namespace kit {

// A one-shot reply from the peer that any number of threads can wait for.
// One party sets it once (the transfer's message handling, or close()); later
// sets are ignored. Shared through std::shared_ptr by the setter and the
// waiters. Safe from any thread; never throws.
class Answer
{
public:
    // How one wait ended.
    struct Wait
    {
        enum class Outcome
        {
            answered,  // the answer was set; `text` is its text
            timedOut,  // the wait's time-out ran out first
            cancelled  // the waiter's stop was requested first
        };

        Outcome outcome = Outcome::timedOut;
        // Absent for a plain yes; present when the peer refused or the
        // exchange ended, as the reason to show.
        std::optional<std::string> text;

        static Wait answered(std::optional<std::string> text)
        {
            return {Outcome::answered, std::move(text)};
        }
        static Wait timedOut() { return {Outcome::timedOut, std::nullopt}; }
        static Wait cancelled() { return {Outcome::cancelled, std::nullopt}; }

        bool operator==(const Wait&) const = default;
    };

    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    // Gives the answer; only the first call has an effect.
    void set(std::optional<std::string> text);

    // Blocks until the answer is set, `timeout` seconds pass on `clock`, or
    // `stop` is requested, whichever comes first; an answer already set wins
    // over a stop already requested. A timed-out or cancelled wait leaves the
    // answer unset for later waits.
    Wait wait(double timeout, MonotonicClock& clock, std::stop_token stop = {});

    // The answer, if it has been set: the outer optional says whether.
    std::optional<std::optional<std::string>> answer() const;
    bool isAnswered() const;

private:
    OneShot<std::optional<std::string>> m_answer;
};

}  // namespace kit
