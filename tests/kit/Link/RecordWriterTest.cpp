/*
 * Checks how the record writer turns queued messages into wire bytes and how it splits its queues
 * into passes. encodeBatch takes a list of pending entries and an optional cipher that lasts from
 * one call to the next. Entries before an EncryptFromHere go out as plain header-and-payload
 * records, and later entries are sealed, with the cipher's counter carrying into the next batch.
 * takePass moves entries from a control deque and a bulk deque into one pass, within entry and
 * byte limits, and reports the bytes it accounted for. The parse helper reads the output back as a
 * peer would, so the tests compare decoded records rather than raw bytes.
 */
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/RecordWriter.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// No send class is given, so the writer keeps this message even inside a run of the same type, as
// the "moves sent as ordinary messages" case checks.
RecordWriter::Pending message(std::uint8_t type, Bytes payload)
{
    return RecordWriter::Outgoing{RawMessage{type, std::move(payload)}};
}

// A pointer move, as a session sends it.
RecordWriter::Pending move(Bytes payload)
{
    // Marked latestOfARun, so when several such entries follow one another in a batch, only the
    // last of them is written.
    return RecordWriter::Outgoing{RawMessage{kMove, std::move(payload)}, SendClass::latestOfARun};
}

// Splits written bytes back into records the way a peer reads them: records
// from `sealedFrom` on are sealed with `key` and opened with a cipher of the
// peer's own (`opener`, kept across calls like the peer's reader).
std::vector<RawMessage> parse(const Bytes& bytes, std::size_t sealedFrom,
                              std::optional<RecordCipher>& opener)
{
    std::vector<RawMessage> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        EXPECT_GE(bytes.size() - at, FrameHeader::kSize);
        const ByteView header(bytes.data() + at, FrameHeader::kSize);
        // header[0] is the record type; the length counts only the payload, never the tag that a
        // sealed body carries after it.
        const std::size_t length = headerLength(header);
        at += FrameHeader::kSize;
        // Records are counted from the start of this call, so sealedFrom is an index within this
        // byte string; 0 means every record in it was written after the switch.
        const bool sealed = records.size() >= sealedFrom;
        // For a sealed record the body is the payload plus the cipher's tag: the key record in the
        // first test takes 5 + 2 + 16 bytes.
        const std::size_t bodySize = length + (sealed ? RecordCipher::kTagSize : 0);
        EXPECT_GE(bytes.size() - at, bodySize);
        const ByteView body(bytes.data() + at, bodySize);
        at += bodySize;
        // Each open advances the peer's cipher, so records must be opened in the order written,
        // and the same opener must be reused across passes.
        records.push_back(RawMessage{
            header[0], sealed ? opener->open(header, body) : Bytes(body.begin(), body.end())});
    }
    return records;
}

TEST(RecordWriterTest, MessagesBeforeTheKeySwitchStayPlainInTheSamePass)
{
    const SymmetricKey key = makeKey(7);
    const std::vector<RecordWriter::Pending> batch = {
        message(kFrameAck, {1, 2, 3}),
        RecordWriter::EncryptFromHere{key},
        message(kKey, {4, 5}),
        message(kFrameAck, {}),
    };
    std::optional<RecordCipher> cipher;
    // The cipher starts empty; encodeBatch sets it when it reaches the switch entry and seals
    // every entry after it.
    const Bytes written = RecordWriter::encodeBatch(batch, cipher);

    // The plain record is the header and the payload, byte for byte.
    const Bytes plainPart(written.begin(), written.begin() + 8);
    // The header is the type byte, then the payload length 3 as four little-endian bytes (3, 0, 0,
    // 0), then the payload itself.
    EXPECT_EQ(plainPart, (Bytes{kFrameAck, 3, 0, 0, 0, 1, 2, 3}));
    // 8 bytes for the plain record, then each sealed record takes a 5-byte header, its payload and
    // a 16-byte tag: 8 + 23 + 21 = 52.
    EXPECT_EQ(written.size(), 8U + (5 + 2 + 16) + (5 + 0 + 16));

    std::optional<RecordCipher> opener(std::in_place, key);
    const auto records = parse(written, 1, opener);
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[1], (RawMessage{kKey, {4, 5}}));
    EXPECT_EQ(records[2], (RawMessage{kFrameAck, {}}));

    // The cipher lives on to the next pass and goes on counting.
    ASSERT_TRUE(cipher.has_value());
    // Two records were sealed, so the counter stands at 2; the opener is also at 2 after parsing,
    // so the next pass decodes only if the writer carries on from there.
    EXPECT_EQ(cipher->counter(), 2U);
    const std::vector<RecordWriter::Pending> next = {message(kKey, {9})};
    // sealedFrom is 0 because the whole of this batch comes after the switch.
    const auto more = parse(RecordWriter::encodeBatch(next, cipher), 0, opener);
    EXPECT_EQ(more, (std::vector<RawMessage>{{kKey, {9}}}));
}

TEST(RecordWriterTest, RunsOfPointerMovesCollapseToTheirLast)
{
    struct Case
    {
        const char* name;
        std::vector<RecordWriter::Pending> batch;
        std::vector<RawMessage> written;
    };
    const SymmetricKey key = makeKey(1);
    const std::vector<Case> cases = {
        {"three moves then a key",
         {move({1}), move({2}), move({3}), message(kKey, {9})},
         {{kMove, {3}}, {kKey, {9}}}},
        {"a key between two moves keeps both",
         {move({1}), message(kKey, {9}), move({2})},
         {{kMove, {1}}, {kKey, {9}}, {kMove, {2}}}},
        {"a move that ends the batch is written", {move({5})}, {{kMove, {5}}}},
        {"a key switch between moves keeps both",
         {move({1}), RecordWriter::EncryptFromHere{key}, move({2})},
         {{kMove, {1}}, {kMove, {2}}}},
        // The writer reads no message type: only the sender's class says a
        // message may give way to the next.
        {"moves sent as ordinary messages all go",
         {message(kMove, {1}), message(kMove, {2})},
         {{kMove, {1}}, {kMove, {2}}}},
        {"a run of another type of that class goes as its last",
         {message(kKey, {1}),
          RecordWriter::Outgoing{RawMessage{kKey, {2}}, SendClass::latestOfARun},
          RecordWriter::Outgoing{RawMessage{kKey, {3}}, SendClass::latestOfARun}},
         {{kKey, {1}}, {kKey, {3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RecordCipher> cipher;
        std::optional<RecordCipher> opener(std::in_place, key);
        const Bytes written = RecordWriter::encodeBatch(c.batch, cipher);
        // When a batch switches key, the switch here always follows the first written record, so
        // sealing starts at index 1; without a switch, passing the record count leaves every
        // record plain.
        const bool switches = cipher.has_value();
        EXPECT_EQ(parse(written, switches ? 1 : c.written.size(), opener), c.written);
    }
}

TEST(RecordWriterTest, ASecondKeySwitchIsRefused)
{
    // The cipher is already set, as it would be after a switch in an earlier pass.
    std::optional<RecordCipher> cipher(std::in_place, makeKey(1));
    const std::vector<RecordWriter::Pending> batch = {RecordWriter::EncryptFromHere{makeKey(2)}};
    try {
        RecordWriter::encodeBatch(batch, cipher);
        FAIL() << "a second key switch was accepted";
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e, TollivaneError::protocolViolation("second key switch"));
    }
    // A counter still at 0 shows that the throw left the existing cipher unused: nothing was
    // sealed with it.
    EXPECT_EQ(cipher->counter(), 0U);
}

TEST(RecordWriterTest, PassesTakeControlEntriesFirstWithinTheirLimits)
{
    constexpr std::size_t kKiB = 1024;
    // SIZE_MAX marks a key switch in the size lists, since these cases use no payload that large.
    static constexpr std::size_t kSwitch = SIZE_MAX;
    struct Case
    {
        const char* name;
        std::vector<std::size_t> control;  // payload sizes; kSwitch = key switch
        std::vector<std::size_t> bulk;
        std::vector<std::size_t> firstPassCounts;  // control, bulk taken by pass 1
        std::vector<std::size_t> secondPassCounts;
    };
    // 20 × 10 KiB stays under 256 KiB, so the cap of 16 entries splits them 16 and 4. Two 200 KiB
    // messages pass 256 KiB, so they go one per pass. Two 2 MiB control messages reach 4 MiB and
    // are both taken. A 5 MiB control message ends the control part, yet the bulk entry still goes
    // in the same pass.
    const std::vector<Case> cases = {
        {"70 small control messages: 64, then 6",
         std::vector<std::size_t>(70, 10),
         {},
         {64, 0},
         {6, 0}},
        {"20 bulk messages of 10 KiB: 16, then 4",
         {},
         std::vector<std::size_t>(20, 10 * kKiB),
         {0, 16},
         {0, 4}},
        {"bulk messages of 200 KiB: one per pass",
         {},
         {200 * kKiB, 200 * kKiB, 200 * kKiB},
         {0, 1},
         {0, 1}},
        {"the first bulk message is taken even when large", {}, {5 * kMiB, 1}, {0, 1}, {0, 1}},
        {"bulk messages up to exactly 256 KiB", {}, {128 * kKiB, 128 * kKiB, 1}, {0, 2}, {0, 1}},
        {"a 5 MiB control message ends the control part", {5 * kMiB, 10, 10}, {10}, {1, 1}, {2, 0}},
        {"the control message reaching 4 MiB is taken",
         {2 * kMiB, 2 * kMiB, 10},
         {},
         {2, 0},
         {1, 0}},
        {"key switches count as entries but add no bytes",
         [] {
             // 63 messages plus a switch at position 5 make 64 entries, which fill pass one; the
             // pushed 65th goes in pass two, so a switch counts as an entry.
             std::vector<std::size_t> v(63, 10);
             v.insert(v.begin() + 5, kSwitch);
             v.push_back(10);
             return v;
         }(),
         {},
         {64, 0},
         {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<RecordWriter::Pending> control;
        for (std::size_t size : c.control) {
            if (size == kSwitch) {
                control.emplace_back(RecordWriter::EncryptFromHere{makeKey(3)});
            } else {
                control.emplace_back(message(kKey, Bytes(size)));
            }
        }
        std::deque<RecordWriter::Bulk> bulk;
        for (std::size_t size : c.bulk) {
            bulk.push_back({RawMessage{codeOf(MessageType::fileData), Bytes(size)}, std::nullopt});
        }

        // Both passes run on the same deques: takePass removes what it takes, so the second
        // expectation sees only the remainder.
        for (const auto& expected : {c.firstPassCounts, c.secondPassCounts}) {
            const RecordWriter::Pass pass = RecordWriter::takePass(control, bulk);
            std::int64_t accounted = 0;
            std::int64_t bulkAccounted = 0;
            for (const auto& entry : pass.control) {
                if (const auto* m = std::get_if<RecordWriter::Outgoing>(&entry)) {
                    // 21 is the 5-byte header plus the 16-byte tag per message; EncryptFromHere
                    // entries add nothing to the account.
                    accounted += static_cast<std::int64_t>(m->message.payload.size()) + 21;
                }
            }
            for (const auto& entry : pass.bulk) {
                bulkAccounted += static_cast<std::int64_t>(entry.message.payload.size()) + 21;
            }
            accounted += bulkAccounted;
            EXPECT_EQ((std::vector<std::size_t>{pass.control.size(), pass.bulk.size()}), expected);
            EXPECT_EQ(pass.accounted, accounted);
            EXPECT_EQ(pass.bulkAccounted, bulkAccounted);
        }
    }
}

}  // namespace
}  // namespace kit
