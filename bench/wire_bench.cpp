// Links: kit::messages
//
// Decoding a full file chunk should cost little more than copying its bytes
// once: the chunk is the one field that is copied out of the payload.

#include <cstring>

#include <benchmark/benchmark.h>

#include "kit/Messages/FileData.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace {

kit::Bytes fullChunkPayload()
{
    kit::FileData record{42, kit::Bytes(kit::FileData::kMaxChunk)};
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        record.data[i] = static_cast<std::uint8_t>(i * 31);
    }
    return kit::payloadOf(record);
}

void BM_DecodeFileData(benchmark::State& state)
{
    const kit::Bytes payload = fullChunkPayload();
    for (auto _ : state) {
        kit::FileData record = kit::decodePayload<kit::FileData>(payload);
        benchmark::DoNotOptimize(record.data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_DecodeFileData);

void BM_Memcpy(benchmark::State& state)
{
    const kit::Bytes payload = fullChunkPayload();
    kit::Bytes copy(payload.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), payload.data(), payload.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
