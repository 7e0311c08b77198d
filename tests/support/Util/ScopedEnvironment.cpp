#include "tests/support/Util/ScopedEnvironment.hpp"

#include <cstdlib>

namespace kit::test {
namespace {

// NOLINTBEGIN(concurrency-mt-unsafe): a test changes the environment while no
// other thread of it reads it.
std::optional<std::string> current(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void put(const std::string& name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : m_saved) {
        put(name, value);
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value)
{
    m_saved.try_emplace(name, current(name));
    put(name, value);
}

}  // namespace kit::test
