#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/SendClass.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {

// Turns a connection's queued messages into the bytes of its records: it
// takes one writer pass at a time from the front of the two send queues and
// encodes it, header and payload per message, sealed once the direction's
// key has been switched on.
//
// Threads: the static members are pure. An instance belongs to the one
// thread that writes the connection's socket: it holds the sending cipher and
// an encode buffer it reuses from pass to pass.
class RecordWriter
{
public:
    // An entry of the control send queue: a message with how it is to be
    // carried, or a key switch after which every message of this direction
    // is sealed.
    struct Outgoing
    {
        RawMessage message;
        SendClass sendClass = SendClass::ordinary;
    };
    struct EncryptFromHere
    {
        SymmetricKey key;
    };
    using Pending = std::variant<Outgoing, EncryptFromHere>;
    // An entry of the bulk send queue: a message, which the writer may send
    // as several records of its type when `splitAfter` is set, each with the
    // payload's first `splitAfter` bytes and the next piece of the rest (file
    // data: its id, then a piece of the chunk).
    struct Bulk
    {
        RawMessage message;
        std::optional<std::size_t> splitAfter;
        // Bytes of the rest already written, in records of their own.
        std::size_t sent = 0;
    };

    // Bytes counted per queued message on top of its payload: the header and
    // the tag, whether or not the message will be sealed.
    static constexpr std::int64_t kMessageOverhead = 21;
    // One writer pass: control entries first, then bulk messages.
    static constexpr std::size_t kMaxControlPerPass = 64;
    static constexpr std::int64_t kControlBytesPerPass = std::int64_t{4} * 1024 * 1024;
    static constexpr std::size_t kMaxBulkPerPass = 16;
    static constexpr std::int64_t kBulkBytesPerPass = std::int64_t{256} * 1024;
    // The encode buffer is kept between passes unless one huge pass grew it
    // beyond this; then its memory is given back.
    static constexpr std::size_t kKeptBufferCapacity = std::size_t{8} * 1024 * 1024;

    // One writer pass: the control entries to encode, then the bulk
    // messages, and the accounted bytes they take out of the queues.
    struct Pass
    {
        std::vector<Pending> control;
        std::vector<Bulk> bulk;
        std::int64_t accounted = 0;
        std::int64_t bulkAccounted = 0;
    };

    // The bytes a queued message counts for.
    static std::int64_t accounted(const Bytes& payload)
    {
        return static_cast<std::int64_t>(payload.size()) + kMessageOverhead;
    }

    // Takes the next pass from the front of the queues: up to 64 control
    // entries, ending early with the message that brings their payloads to
    // 4 MiB; then up to 16 bulk messages, the first always, each further one
    // while the bulk payloads stay within 256 KiB.
    static Pass takePass(std::deque<Pending>& control, std::deque<Bulk>& bulk);

    // Encodes one writer pass into the bytes to write, entry by entry: a key
    // switch makes `cipher` (throws protocolViolation "second key switch" when
    // there is one already); a message of SendClass::latestOfARun directly
    // followed by another of its type and class is skipped; every other
    // message becomes a header and its payload, sealed when there is a
    // cipher.
    static Bytes encodeBatch(std::span<const Pending> batch, std::optional<RecordCipher>& cipher);

    // The same with this writer's cipher, into its reused buffer; the bytes
    // stay valid until the next call or trim(). Throws as encodeBatch.
    std::span<const std::uint8_t> encode(std::span<const Pending> batch);
    // Where each record of the last encode() ends in its bytes, in order (the
    // last is their size), so that a close can stop the writing between two
    // records.
    std::span<const std::size_t> recordEnds() const { return m_ends; }
    // How each of those records is to be carried.
    std::span<const SendClass> recordSendClasses() const { return m_sendClasses; }
    // Gives back the buffer's memory when a huge pass grew it.
    void trim();

private:
    // Leaves new elements uninitialised: the buffer is overwritten whole by
    // every pass, so zeroing it first would only cost time.
    template <class T>
    struct UninitialisedAllocator : std::allocator<T>
    {
        template <class U>
        // NOLINTNEXTLINE(readability-identifier-naming): the name allocators must have.
        struct rebind
        {
            using other = UninitialisedAllocator<U>;
        };
        UninitialisedAllocator() = default;
        template <class U>
        explicit UninitialisedAllocator(const UninitialisedAllocator<U>& /*other*/) noexcept
        {}
        template <class U>
        void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
        {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using EncodeBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

    std::optional<RecordCipher> m_cipher;
    EncodeBuffer m_buffer;
    std::vector<std::size_t> m_ends;
    std::vector<SendClass> m_sendClasses;
};

}  // namespace kit
