#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/CommandRunner.hpp"

namespace kit {

// Runs a real program, as a child process of its own, and collects its
// standard output. Stateless: any number of threads may run programs through
// one instance at once.
//
// The program is started by its absolute path with no shell and no search,
// with the arguments as given (the path itself as argv[0]) and this process's
// environment. It gets /dev/null as standard input and standard error, the
// pipe as standard output, and no other descriptor of this process; signals
// start at their defaults and unblocked. It leads a process group of its
// own, so that whatever it starts can be ended with it.
//
// A run that ends any other way than by the program exiting and closing its
// output before the deadline ends the program's group: SIGTERM, up to
// kTermGrace seconds for the program to go, then SIGKILL. Every child is
// waited for before run() returns, so none is left behind as a zombie.
class ProcessRunner final : public CommandRunner
{
public:
    // The most standard output a run accepts; one byte more and the run
    // gives nothing.
    static constexpr std::size_t kMaxOutputBytes = 4194304;
    // How long a program may take to end after SIGTERM before it is killed.
    static constexpr double kTermGrace = 0.1;

    // The output, only when the program exited and closed its standard output
    // within `timeout` seconds, printed at most kMaxOutputBytes and printed
    // something besides space, tab, line feed and carriage return. Nothing
    // for a relative path or a program that cannot be started.
    std::optional<Bytes> run(const std::string& executable,
                             const std::vector<std::string>& arguments, double timeout) override;
};

}  // namespace kit
