#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Runs another program and hands back what it printed. Lookups that read a
// program's output take one of these, so that their tests can answer with
// prepared bytes instead of starting anything. Whether an implementation may
// be called from several threads at once is its own to say.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;

    // Runs `executable` (an absolute path) with `arguments` and returns its
    // standard output, or nothing when the program could not be started, did
    // not finish within `timeout` seconds, printed too much or printed only
    // white space. Blocks the calling thread for about `timeout` seconds at
    // the most. The exit status is not looked at.
    virtual std::optional<Bytes> run(const std::string& executable,
                                     const std::vector<std::string>& arguments, double timeout) = 0;
};

}  // namespace kit
