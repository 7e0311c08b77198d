#pragma once

#include <signal.h>

#include <functional>
#include <memory>

#include "kit/Util/UniqueFd.hpp"

class QSocketNotifier;

namespace app {

// Turns SIGTERM and SIGINT (a desktop session logging out, Ctrl+C in a
// terminal) into one call of `quit` on the main thread, so that the process
// ends through the same ordered shut-down as the Quit command: viewers end
// their sessions with a goodbye and queued settings saves are written.
//
// The handler only writes the signal's number into a pipe, which is safe in
// a signal handler; a QSocketNotifier on the pipe's other end calls `quit`
// from the event loop. Each handler is installed with SA_RESETHAND, so a
// second signal of the same kind ends the process at once, as it would have
// without this class: a way out when the shut-down itself hangs.
//
// One instance at a time, made and destroyed on the main thread; destroying
// it puts back the handlers that were there before.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void()> quit);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void received();

    std::function<void()> m_quit;
    kit::UniqueFd m_readEnd;
    kit::UniqueFd m_writeEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerm
    {
    };
    struct sigaction m_previousInt
    {
    };
};

}  // namespace app
