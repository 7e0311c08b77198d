// Links: kit::transfer
//
// Naming a batch of files that all arrive under one name: each file takes
// the first free "x (n).txt". Counting from the number last given keeps the
// cost per file flat as the batch grows; looking from 1 each time grows with
// every file named before (compare the two at 64 and 1024 files).

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "kit/Transfer/TransferNames.hpp"

namespace {

namespace fs = std::filesystem;

fs::path freshFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tollivane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void nameBatch(benchmark::State& state, bool remember)
{
    const auto files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder();
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        kit::TransferNames::Numbers numbers;
        state.ResumeTiming();

        for (int i = 0; i < files; ++i) {
            const std::string name =
                kit::TransferNames::uniqueName("x.txt", fd, true, remember ? &numbers : nullptr);
            const int made =
                ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (made < 0) {
                std::abort();
            }
            ::close(made);
        }

        state.PauseTiming();
        ::close(fd);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}

void BM_NameBatchCounting(benchmark::State& state) { nameBatch(state, true); }
void BM_NameBatchFromOne(benchmark::State& state) { nameBatch(state, false); }

BENCHMARK(BM_NameBatchCounting)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameBatchFromOne)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
