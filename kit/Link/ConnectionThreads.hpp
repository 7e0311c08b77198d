#pragma once

namespace kit {

// Counts the connection threads of this process that have not ended yet, so
// that a program can wait for them before it exits. The count lives as long
// as the process: a detached thread may still count itself out while the
// process exits.
//
// Threads: every member may be called from any thread.
struct ConnectionThreads
{
    ConnectionThreads() = delete;

    // A thread is about to start; called before it is started, so that a
    // waiter never sees the count at zero while it runs.
    static void countIn();
    // A counted thread has ended its work, or could not be started.
    static void countOut();
    // Blocks until the count is zero or `seconds` pass; returns whether it is.
    static bool awaitAllEnded(double seconds);
};

}  // namespace kit
