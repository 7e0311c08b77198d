#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Link/RecordReader.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// A stream that hands out at most `step` bytes per read (everything that is
// left when `step` is 0), filling the first span before the second, and
// counts its reads.
class Stream
{
public:
    Stream(Bytes bytes, std::size_t step) : m_bytes(std::move(bytes)), m_step(step) {}

    RecordReader reader()
    {
        return RecordReader([this](std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
            ++reads;
            std::size_t left =
                std::min(m_bytes.size() - m_at, m_step == 0 ? m_bytes.size() : m_step);
            std::size_t got = 0;
            for (const auto part : {first, second}) {
                const std::size_t n = std::min(left, part.size());
                if (n > 0) {
                    std::memcpy(part.data(), m_bytes.data() + m_at, n);
                }
                m_at += n;
                left -= n;
                got += n;
            }
            return got;
        });
    }

    // Bytes taken from the stream so far.
    std::size_t taken() const { return m_at; }
    int reads = 0;

private:
    Bytes m_bytes;
    std::size_t m_at = 0;
    std::size_t m_step;
};

Bytes recordBytes(const RawMessage& message)
{
    const auto header =
        FrameHeader::make(message.type, static_cast<std::int64_t>(message.payload.size()));
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), message.payload.begin(), message.payload.end());
    return bytes;
}

RawMessage next(RecordReader& reader)
{
    const auto header = reader.header();
    return RawMessage{header[0], reader.body(headerLength(header))};
}

// Records of every size class, cut into reads of every size: each record
// comes out whole and in order whether it arrives split across many reads
// (down to one byte per read, a header split from its body) or merged with
// others in one read; a skipped record leaves the next one intact; the reader
// never takes more than its read-ahead beyond the record it hands out.
TEST(RecordReaderTest, RecordsComeOutWholeHoweverTheStreamIsCut)
{
    const std::vector<RawMessage> records = {
        {kPing, {}},
        {kKey, pattern(3, 1)},
        {kFrame, pattern(RecordReader::kReadAhead + 1000, 2)},
        {kMove, pattern(11, 3)},
        {kFrame, pattern(RecordReader::kReadAhead - 5, 4)},
        {kPing, {}},
        {kFileData, pattern(262144, 5)},
        {kKey, pattern(1, 6)},
    };
    const std::size_t skipped = 3;
    Bytes stream;
    for (const auto& record : records) {
        const Bytes bytes = recordBytes(record);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    for (const std::size_t step : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{7},
                                   std::size_t{4096}, std::size_t{65536}, std::size_t{0}}) {
        SCOPED_TRACE("reads of " + std::to_string(step));
        Stream source(stream, step);
        RecordReader reader = source.reader();
        std::size_t handedOut = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i == skipped) {
                const auto header = reader.header();
                EXPECT_EQ(header[0], records[i].type);
                reader.skip(static_cast<std::int64_t>(headerLength(header)));
            } else {
                EXPECT_EQ(next(reader), records[i]);
            }
            handedOut += FrameHeader::kSize + records[i].payload.size();
            EXPECT_EQ(source.taken() - handedOut, reader.buffered());
            EXPECT_LE(reader.buffered(), RecordReader::kReadAhead);
        }
        EXPECT_EQ(reader.buffered(), 0U);
        EXPECT_THROW(reader.header(), TollivaneError);
    }

    // The whole stream at once: a read per read-ahead's worth of small
    // records, and one for each large body's rest.
    Stream whole(stream, 0);
    RecordReader reader = whole.reader();
    for (const auto& record : records) {
        EXPECT_EQ(next(reader), record);
    }
    EXPECT_LE(whole.reads, 6);
}

// Where the stream ends decides the error: between records it is a clean
// end (closed without a reason); inside a header, a body or a skip it is
// cut short.
TEST(RecordReaderTest, TheEndOfTheStreamIsCleanOnlyBetweenRecords)
{
    const Bytes record = recordBytes({kKey, pattern(100)});
    struct Case
    {
        const char* name;
        std::size_t keep;  // bytes of the second record before the end
        bool skip;
        TollivaneError error;
    };
    const Case cases[] = {
        {"between records", 0, false, TollivaneError::closed()},
        {"inside the header", 2, false, TollivaneError::cutShort()},
        {"before the body", 5, false, TollivaneError::cutShort()},
        {"inside the body", 50, false, TollivaneError::cutShort()},
        {"inside a skipped body", 50, true, TollivaneError::cutShort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = record;
        bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<long>(c.keep));
        for (const std::size_t step : {std::size_t{1}, std::size_t{0}}) {
            Stream source(bytes, step);
            RecordReader reader = source.reader();
            EXPECT_EQ(next(reader), (RawMessage{kKey, pattern(100)}));
            try {
                if (c.skip) {
                    reader.header();
                    reader.skip(100);
                } else {
                    next(reader);
                }
                ADD_FAILURE() << "no error";
            } catch (const TollivaneError& e) {
                EXPECT_EQ(e, c.error);
            }
        }
    }
}

}  // namespace
}  // namespace kit
