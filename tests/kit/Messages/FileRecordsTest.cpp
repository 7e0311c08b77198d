/*
 * Checks the file-transfer records against bytes written out by hand, then probes two decode
 * edges: a FileStart whose path length runs past the payload, and a FileData chunk that takes
 * every byte after its id. Payloads are built with payloadOf and read back with decodePayload, and
 * bad input must throw TollivaneError.
 */
#include <gtest/gtest.h>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {
namespace {

TEST(FileRecords, WireBytes)
{
    // In the start row the bytes read as two u32 ids, an 8-byte size of 10, two u16 fields, then a
    // one-byte length of 1 before the path byte. The cancel row shows the same one-byte length
    // before its text.
    const struct
    {
        const char* name;
        Bytes payload;
        Bytes expected;
    } cases[] = {
        {"start",
         payloadOf(FileStart{1, 2, 10, 3, 4, "a"}),
         {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01, 0x61}},
        {"accept", payloadOf(FileAccept{0x01020304}), {0x04, 0x03, 0x02, 0x01}},
        {"end", payloadOf(FileEnd{7}), {0x07, 0x00, 0x00, 0x00}},
        {"done", payloadOf(FileDone{0xFFFFFFFF}), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"data", payloadOf(FileData{2, {0xAA, 0xBB}}), {0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}},
        {"cancel", payloadOf(FileCancel{1, "no"}), {0x01, 0x00, 0x00, 0x00, 0x02, 'n', 'o'}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the failing row, because every row shares the one EXPECT_EQ below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload, c.expected);
    }
}

TEST(FileRecords, StartWithABadPathLength)
{
    Bytes payload = payloadOf(FileStart{1, 2, 10, 3, 4, ""});
    // Removes the empty path's zero length byte, leaving the 20 fixed bytes. The insert then puts
    // a length of 0xFF where it was, followed by only four more bytes.
    payload.pop_back();
    payload.insert(payload.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x08});
    // 20 fixed bytes plus 5 appended ones; 4 bytes follow a declared length of 255.
    EXPECT_EQ(payload.size(), 25u);
    try {
        decodePayload<FileStart>(payload);
        ADD_FAILURE() << "decoded";
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e, TollivaneError::protocolViolation("bad string length"));
    }
}

TEST(FileData, ChunkRunsToTheEnd)
{
    // A bare four-byte id is a whole record with an empty chunk, but three bytes cannot hold the
    // id.
    const FileData empty = decodePayload<FileData>(Bytes{5, 0, 0, 0});
    EXPECT_EQ(empty.id, 5u);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_THROW(decodePayload<FileData>(Bytes{5, 0, 0}), TollivaneError);

    // The encoded size below is 262144, which is the 4-byte id plus kMaxChunk bytes of data.
    Bytes chunk(FileData::kMaxChunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        // Multiplying by 7 and keeping the low 8 bits varies the bytes, so a shifted or dropped
        // byte fails the comparison.
        chunk[i] = static_cast<std::uint8_t>(i * 7);
    }
    const FileData full{0xABCDEF01, chunk};
    const Bytes payload = payloadOf(full);
    EXPECT_EQ(payload.size(), 262144u);
    EXPECT_EQ(decodePayload<FileData>(payload), full);
}

}  // namespace
}  // namespace kit
