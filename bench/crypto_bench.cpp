// Links: kit::crypto
//
// Record sealing and opening against the bare AES-256-GCM cipher on the same
// bytes. The record cipher keys one context per direction and only sets the
// nonce per record, so it should run at the bare cipher's speed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"

namespace {

// How many records BM_RecordOpen seals before timing starts; the opener is rebuilt after every 16
// opened, so one iteration in 16 also pays for constructing a RecordCipher.
constexpr std::size_t kRecordsInFlight = 16;

// Fixed key bytes (i * 7 + 1), so every call yields the same key and a cipher built later can open
// records sealed by an earlier one.
kit::SymmetricKey benchKey()
{
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return kit::SymmetricKey(bytes);
}

// Deterministic bytes, i * 31 kept to its low 8 bits: byte 9 is 279 - 256 = 23.
kit::Bytes payloadOf(std::size_t size)
{
    kit::Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 31);
    }
    return payload;
}

// The bare cipher path: one context keyed once, then per record only the nonce, the header as
// authenticated data, the payload and the 16-byte tag placed right after the ciphertext.
void BM_RawGcmSeal(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const kit::Bytes payload = payloadOf(size);
    kit::Bytes out(size + 16);
    const auto header = kit::FrameHeader::make(9, static_cast<std::int64_t>(size));
    const kit::SymmetricKey key = benchKey();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // The key is set once, with no nonce yet; the loop supplies the nonce alone by passing null
    // cipher and key.
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nullptr);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        // A distinct nonce per record from a counter that rises each iteration, the same nonce the
        // record cipher derives.
        const auto nonce = kit::RecordCipher::nonce(counter++);
        int n = 0;
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data());
        // With a null output buffer, the header is authenticated but not encrypted or written.
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, header.data(), static_cast<int>(header.size()));
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, payload.data(), static_cast<int>(size));
        // Writes at out.data() + n, just past the ciphertext written by the update before it.
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &n);
        // The tag fills the last 16 bytes of out, at offset size.
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Only payload bytes count, not header or tag: 1000 iterations at 65536 report 65,536,000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_RecordSeal(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const kit::Bytes payload = payloadOf(size);
    kit::Bytes out(size + kit::RecordCipher::kTagSize);
    const auto header = kit::FrameHeader::make(9, static_cast<std::int64_t>(size));
    kit::RecordCipher cipher(benchKey());
    for (auto _ : state) {
        // Seals into the preallocated buffer, so the figure compares directly with BM_RawGcmSeal's
        // loop.
        cipher.sealInto(header, payload, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The allocating form, for comparison: it pays for a fresh zeroed vector.
void BM_RecordSealAllocating(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const kit::Bytes payload = payloadOf(size);
    const auto header = kit::FrameHeader::make(9, static_cast<std::int64_t>(size));
    kit::RecordCipher cipher(benchKey());
    for (auto _ : state) {
        kit::Bytes body = cipher.seal(header, payload);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_RecordOpen(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const kit::Bytes payload = payloadOf(size);
    const auto header = kit::FrameHeader::make(9, static_cast<std::int64_t>(size));
    // Records are opened in the order they were sealed; after the last one a
    // new opener (the same key, counter 0) starts over.
    std::vector<kit::Bytes> bodies;
    kit::RecordCipher sealer(benchKey());
    for (std::size_t i = 0; i < kRecordsInFlight; ++i) {
        bodies.push_back(sealer.seal(header, payload));
    }
    kit::Bytes out(size);
    // An optional, so emplace can replace the used opener with a new one in place.
    std::optional<kit::RecordCipher> opener;
    // Starting at the limit makes the first iteration build the opener.
    std::size_t next = kRecordsInFlight;
    for (auto _ : state) {
        if (next == kRecordsInFlight) {
            opener.emplace(benchKey());
            next = 0;
        }
        opener->openInto(header, bodies[next++], out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

// Each Arg is the payload size in bytes.
BENCHMARK(BM_RawGcmSeal)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RecordSeal)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RecordSealAllocating)->Arg(65536);
BENCHMARK(BM_RecordOpen)->Arg(1024)->Arg(65536);

BENCHMARK_MAIN();
