#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/core/UpdateCheck/UpdateCheck.hpp"

namespace kit {
class MonotonicClock;
class Offload;
}  // namespace kit

namespace app {

// The About window's update-check line: a link "Check for updates" that asks
// the product web page for the current version, "Checking…" meanwhile, then
// the answer's sentence with "Check again", or, when a newer version exists,
// with "Open the download page". Nothing checks on its own.
//
// Main thread only. The check itself runs elsewhere (checkOnWorker); its
// outcome comes back on the main thread and is applied only when no press and
// no stop() came after the press that started it, so a late answer never
// changes the line.
class UpdateCheckLine
{
public:
    static constexpr std::string_view kCheckForUpdates = "Check for updates";
    static constexpr std::string_view kChecking = "Checking\u2026";
    static constexpr std::string_view kCheckAgain = "Check again";
    static constexpr std::string_view kOpenDownloadPage = "Open the download page";
    // How long a check waits for the page.
    static constexpr double kTimeout = 10;

    // What the line shows: a status sentence above a link, each optional.
    struct State
    {
        std::optional<std::string> status;
        std::optional<std::string> link = std::string(kCheckForUpdates);
        // The last finished check found a newer version.
        bool newer = false;

        bool operator==(const State&) const = default;
    };

    // A check's outcome, on the main thread: its result, or nothing when it
    // was cancelled.
    using Finished = std::function<void(std::optional<UpdateCheck::Result>)>;
    // Starts one check that calls `finished` once, on the main thread; the
    // stop source cancels it.
    using StartCheck = std::function<std::stop_source(Finished finished)>;

    // `openPage` opens the product web page; `changed` is told after every
    // change of state().
    UpdateCheckLine(StartCheck start, std::function<void()> openPage,
                    std::function<void()> changed = {});
    UpdateCheckLine(const UpdateCheckLine&) = delete;
    UpdateCheckLine& operator=(const UpdateCheckLine&) = delete;

    const State& state() const { return m_state; }

    // The link's action: opens the product page after a newer version was
    // found, otherwise starts a check.
    void pressed();
    // The line goes away (its window closes): cancels a running check, drops
    // its outcome, and goes back to "Check for updates" unless a newer version
    // was found.
    void stop();

    // The real check: UpdateCheck::run for the running version `current`
    // through `offload` (a thread of its own, which the shut-down waits for),
    // with the line's time-out, its outcome handed back on the main thread.
    static StartCheck checkOnWorker(std::shared_ptr<kit::Offload> offload, std::string current,
                                    std::string page, UpdateCheck::Configuration configuration,
                                    std::shared_ptr<kit::MonotonicClock> clock);

private:
    void finish(unsigned generation, std::optional<UpdateCheck::Result> result);
    void set(State state);

    StartCheck m_start;
    std::function<void()> m_openPage;
    std::function<void()> m_changed;
    State m_state;
    // The running (or last) check; only stop() clears it.
    std::optional<std::stop_source> m_checking;
    // The generation of the current check: each press and each stop() moves
    // it on.
    unsigned m_check = 0;
    // Outcomes arriving after the line is gone find this expired.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace app
