/*
 * Drives one update-check line: the sentence it shows, its button's words, and whether a newer
 * version was found. pressed() opens the download page once a newer version is known; otherwise it
 * shows the checking text and starts a check through the injected start function, keeping the stop
 * source it returns. Every start and every stop() advances m_check, so finish() ignores a result
 * from an earlier check. set() reports a change only when the state really differs.
 */
#include "app/core/UpdateCheckLine.hpp"

#include <utility>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Offload.hpp"

namespace app {

UpdateCheckLine::UpdateCheckLine(StartCheck start, std::function<void()> openPage,
                                 std::function<void()> changed)
    : m_start(std::move(start)), m_openPage(std::move(openPage)), m_changed(std::move(changed))
{}

void UpdateCheckLine::pressed()
{
    if (m_state.newer) {
        m_openPage();
        return;
    }
    set({std::string(kChecking), std::nullopt, false});
    const unsigned generation = ++m_check;
    // The callback may arrive after this line is gone, so it holds only a weak reference; once
    // m_alive is destroyed, lock() fails and `this` is never touched.
    std::weak_ptr<bool> alive = m_alive;
    m_checking = m_start([this, alive, generation](std::optional<UpdateCheck::Result> result) {
        if (alive.lock()) {
            finish(generation, std::move(result));
        }
    });
}

void UpdateCheckLine::stop()
{
    if (m_checking) {
        m_checking->request_stop();
        m_checking.reset();
    }
    ++m_check;
    // A newer version that was already found stays on show after stopping; any other state goes
    // back to empty.
    if (!m_state.newer) {
        set(State{});
    }
}

void UpdateCheckLine::finish(unsigned generation, std::optional<UpdateCheck::Result> result)
{
    if (generation != m_check) {
        return;
    }
    // No result means the check was cancelled, so the line returns to empty rather than showing a
    // failure.
    if (!result) {
        set(State{});
        return;
    }
    const bool newer = result->outcome == UpdateCheck::Outcome::newer;
    set({std::move(result->message), std::string(newer ? kOpenDownloadPage : kCheckAgain), newer});
}

void UpdateCheckLine::set(State state)
{
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    if (m_changed) {
        m_changed();
    }
}

UpdateCheckLine::StartCheck UpdateCheckLine::checkOnWorker(
    std::shared_ptr<kit::Offload> offload, std::string current, std::string page,
    UpdateCheck::Configuration configuration, std::shared_ptr<kit::MonotonicClock> clock)
{
    return [offload = std::move(offload), current = std::move(current), page = std::move(page),
            configuration = std::move(configuration), clock = std::move(clock)](Finished finished) {
        // A new stop source for each check, so stopping one run leaves any other run alone.
        std::stop_source source;
        // The check blocks for up to its time-out, and the main thread never
        // waits for a worker; stopping it makes the check return at once. A
        // cancelled check (its only throw) gives no result.
        offload->run<UpdateCheck::Result>(
            [current, page, configuration, clock, stop = source.get_token()] {
                return UpdateCheck::run(current, page, kTimeout, configuration, *clock, stop);
            },
            std::move(finished));
        return source;
    };
}

}  // namespace app
