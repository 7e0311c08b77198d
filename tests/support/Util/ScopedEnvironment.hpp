#pragma once

#include <map>
#include <optional>
#include <string>

namespace kit::test {

// Sets or clears environment variables for the life of the object and puts
// back what was there before. Tests of one program run one at a time, so the
// process-wide environment is theirs while they run.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets `name` to `value`, or clears it for nothing.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace kit::test
