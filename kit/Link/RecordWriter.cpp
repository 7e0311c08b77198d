/*
 * Splits the send queues into bounded passes (takePass, which sums accounted bytes) and encodes
 * them with encodeBatchInto, which switches the cipher on at a key entry and seals each later
 * message. encode reuses the instance's buffer and notes each record's end and send class; trim
 * frees that buffer after an oversized pass.
 */
#include "kit/Link/RecordWriter.hpp"

#include <new>

#include "kit/Crypto/FrameHeader.hpp"

namespace kit {
namespace {

// Appends the encoded batch to `out`, so the writer can reuse one buffer,
// and where each record ends in it to `ends` and its send class to
// `sendClasses` when given.
template <class Buffer>
void encodeBatchInto(std::span<const RecordWriter::Pending> batch,
                     std::optional<RecordCipher>& cipher, Buffer& out,
                     std::vector<std::size_t>* ends = nullptr,
                     std::vector<SendClass>* sendClasses = nullptr)
{
    // Reserves once for the worst case, counting every message with header and tag even if skipped
    // or unsealed, so the appends below never reallocate.
    std::size_t total = out.size();
    for (const RecordWriter::Pending& entry : batch) {
        if (const auto* outgoing = std::get_if<RecordWriter::Outgoing>(&entry)) {
            total += FrameHeader::kSize + outgoing->message.payload.size() + RecordCipher::kTagSize;
        }
    }
    out.reserve(total);

    for (std::size_t i = 0; i < batch.size(); ++i) {
        // A key entry only changes state: records after it in this batch are sealed, and those
        // before it stay plain.
        if (const auto* key = std::get_if<RecordWriter::EncryptFromHere>(&batch[i])) {
            RecordCipher::switchOn(cipher, key->key);
            continue;
        }
        const auto& [message, sendClass] = std::get<RecordWriter::Outgoing>(batch[i]);
        // Pointer moves queued faster than they are written: only the last of
        // a run matters to the peer.
        if (sendClass == SendClass::latestOfARun && i + 1 < batch.size()) {
            const auto* next = std::get_if<RecordWriter::Outgoing>(&batch[i + 1]);
            // Skip only when the very next entry is a message of the same type and class; a key
            // entry between them keeps both.
            if (next != nullptr && next->sendClass == SendClass::latestOfARun &&
                next->message.type == message.type) {
                continue;
            }
        }
        const auto header =
            FrameHeader::make(message.type, static_cast<std::int64_t>(message.payload.size()));
        out.insert(out.end(), header.begin(), header.end());
        if (!cipher) {
            out.insert(out.end(), message.payload.begin(), message.payload.end());
        } else {
            const std::size_t at = out.size();
            // Sized for the sealed payload plus tag, and sealInto then writes into that slot in
            // place.
            out.resize(at + message.payload.size() + RecordCipher::kTagSize);
            cipher->sealInto(header, message.payload, std::span<std::uint8_t>(out).subspan(at));
        }
        if (ends != nullptr) {
            // Skipped messages record no end, so m_ends and m_sendClasses match the records
            // actually written.
            ends->push_back(out.size());
        }
        if (sendClasses != nullptr) {
            sendClasses->push_back(sendClass);
        }
    }
}

}  // namespace

RecordWriter::Pass RecordWriter::takePass(std::deque<Pending>& control, std::deque<Bulk>& bulk)
{
    Pass pass;
    std::int64_t controlPayload = 0;
    // The byte limit is checked before taking an entry, so the message that crosses 4 MiB is still
    // included.
    while (!control.empty() && pass.control.size() < kMaxControlPerPass &&
           controlPayload < kControlBytesPerPass) {
        if (const auto* outgoing = std::get_if<Outgoing>(&control.front())) {
            controlPayload += static_cast<std::int64_t>(outgoing->message.payload.size());
            pass.accounted += accounted(outgoing->message.payload);
        }
        pass.control.push_back(std::move(control.front()));
        control.pop_front();
    }
    std::int64_t bulkPayload = 0;
    for (std::size_t taken = 0; !bulk.empty() && taken < kMaxBulkPerPass; ++taken) {
        const auto size = static_cast<std::int64_t>(bulk.front().message.payload.size());
        // The first bulk message is taken whatever its size, so a pass always makes progress. For
        // example, 200 KiB then 100 KiB stops after the first.
        if (taken > 0 && bulkPayload + size > kBulkBytesPerPass) {
            break;
        }
        bulkPayload += size;
        pass.bulkAccounted += accounted(bulk.front().message.payload);
        pass.bulk.push_back(std::move(bulk.front()));
        bulk.pop_front();
    }
    pass.accounted += pass.bulkAccounted;
    return pass;
}

Bytes RecordWriter::encodeBatch(std::span<const Pending> batch, std::optional<RecordCipher>& cipher)
{
    Bytes out;
    encodeBatchInto(batch, cipher, out);
    return out;
}

std::span<const std::uint8_t> RecordWriter::encode(std::span<const Pending> batch)
{
    m_buffer.clear();
    m_ends.clear();
    m_sendClasses.clear();
    encodeBatchInto(batch, m_cipher, m_buffer, &m_ends, &m_sendClasses);
    return m_buffer;
}

void RecordWriter::trim()
{
    if (m_buffer.capacity() > kKeptBufferCapacity) {
        // Swapping with an empty buffer releases the memory, which clear() alone would keep.
        EncodeBuffer().swap(m_buffer);
    }
}

}  // namespace kit
