/*
 * Makes a uniquely named folder under TMPDIR or /tmp and, on destruction, restores owner access to
 * each folder inside before removing the tree, ignoring errors.
 */
#include "tests/support/Util/TempDir.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace kit::test {

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must end with them.
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tollivane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator never yields the root itself, so it is opened up separately.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace kit::test
