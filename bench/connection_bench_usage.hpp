#pragma once

// The processor time and context switches a benchmark costs, shared by the
// connection and transfer benchmarks.

#include <sys/resource.h>

#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

namespace bench {

// The processor time and the context switches of the whole process (every
// thread), so that a run on a loaded machine still shows the work a message
// costs, which the load does not change.
struct ProcessUsage
{
    double cpuSeconds = 0;
    double switches = 0;

    static ProcessUsage now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
                static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
    }

    // What was used since `start`.
    static ProcessUsage since(const ProcessUsage& start)
    {
        const ProcessUsage end = now();
        return {end.cpuSeconds - start.cpuSeconds, end.switches - start.switches};
    }

    void add(const ProcessUsage& other)
    {
        cpuSeconds += other.cpuSeconds;
        switches += other.switches;
    }

    // This usage per MiB of `bytes`, as processor milliseconds and switches,
    // in counters whose names start with `prefix`.
    void set(benchmark::State& state, double bytes, const char* prefix = "") const
    {
        const double mebibytes = std::max(bytes, 1.0) / (1024 * 1024);
        state.counters[std::string(prefix) + "cpu_ms_per_MiB"] = cpuSeconds * 1000 / mebibytes;
        state.counters[std::string(prefix) + "switches_per_MiB"] = switches / mebibytes;
    }

    // Per MiB moved since `start`: processor milliseconds and switches.
    static void report(benchmark::State& state, const ProcessUsage& start, double bytes)
    {
        since(start).set(state, bytes);
    }
};

}  // namespace bench
