#pragma once

#include <filesystem>
#include <string>

namespace kit::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object dies.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace kit::test
