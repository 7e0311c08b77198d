#pragma once

// A temporary folder for a benchmark's files, shared by the benchmarks that
// send files.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A fresh folder under $TMPDIR (else /tmp) named after the benchmark,
// removed with everything in it when the object goes.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& name)
    {
        const char* base = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): one thread
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + name + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes `size` bytes (a multiple of 8) of noise that nothing compresses
    // to `file`, going on from `state` (never 0), which it advances.
    static void writeNoise(const std::filesystem::path& file, std::int64_t size,
                           std::uint64_t& state)
    {
        std::vector<std::uint64_t> block(static_cast<std::size_t>(size / 8));
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()),
                   static_cast<std::streamsize>(block.size() * 8));
    }

private:
    std::filesystem::path m_path;
};

}  // namespace bench
