/*
 * Round-trips every record type through payloadOf and decodePayload and through RawMessage, once
 * with a filled sample and once with its default value. For records that ignore trailing bytes it
 * also checks that extra bytes change nothing and that every shorter prefix fails as a truncated
 * message. The samples sit in one tuple, and std::apply runs check on each in turn.
 */
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {
namespace {

// What bytes after a record's last field do: records whose last field runs to
// the end of the payload take them in; all others ignore them, and for those
// every shorter payload is cut short.
enum class Tail
{
    ignored,
    joinsLastField
};

template <WireMessage M>
struct Sample
{
    // The record to round-trip; check also tries M{} with the same tail rule.
    M value;
    Tail tail = Tail::ignored;
};

Challenge fullChallenge()
{
    // Fills every field, several of them at their maximum sizes, so the limits are exercised along
    // with the round trip.
    Challenge c;
    c.version = 0xFFFF;
    c.hostId = "0123456789abcdef0123456789abcdef";
    c.hostName = std::string(200, 'h') + "é";
    c.nonce.fill(0xA5);
    c.flags = 0xFF;
    c.salt.fill(0x5A);
    c.ephemeralPublicKey = Bytes(Challenge::kMaxPublicKeySize, 1);
    c.identityPublicKey = Bytes(91, 2);
    c.signature = Bytes(Challenge::kMaxSignatureSize, 3);
    return c;
}

// Shared text with bytes above 0x7F and a newline, used for the string fields.
const std::string kText = "Grüße \xF0\x9F\x91\x8B line\nnext";

template <WireMessage M>
void expectRoundTrip(const M& value, Tail tail)
{
    const Bytes payload = payloadOf(value);
    EXPECT_EQ(decodePayload<M>(payload), value);

    const RawMessage raw = RawMessage::of(value);
    // The type byte must match the record's declared kType.
    EXPECT_EQ(raw.type, codeOf(M::kType));
    EXPECT_EQ(raw.decode<M>(), value);

    // A record whose last field runs to the end would swallow the extra bytes and accept every
    // prefix, so the tail checks below cannot apply to it.
    if (tail == Tail::joinsLastField) {
        return;
    }
    Bytes longer = payload;
    longer.insert(longer.end(), {0xAB, 0xCD, 0xEF});
    EXPECT_EQ(decodePayload<M>(longer), value);
    // Every length from 0 to one below the full size must fail. A record with an empty payload has
    // no prefix to try.
    for (std::size_t n = 0; n < payload.size(); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        try {
            decodePayload<M>(ByteView(payload).first(n));
            ADD_FAILURE() << "a cut-short payload decoded";
        } catch (const TollivaneError& e) {
            // The error must match exactly, not just be some TollivaneError.
            EXPECT_EQ(e, TollivaneError::protocolViolation("truncated message"));
        }
    }
}

template <WireMessage M>
void check(const Sample<M>& sample)
{
    SCOPED_TRACE("message type " + std::to_string(codeOf(M::kType)));
    {
        SCOPED_TRACE("sample");
        expectRoundTrip(sample.value, sample.tail);
    }
    {
        SCOPED_TRACE("default value");
        // Default values cover empty strings and blobs and zero numbers for every record.
        expectRoundTrip(M{}, sample.tail);
    }
}

TEST(Records, EveryRecordRoundTrips)
{
    constexpr Tail toEnd = Tail::joinsLastField;
    // The toEnd records are Clipboard, Notice, Goodbye, Ping, Pong and FileData, whose last field
    // has no length prefix.
    const auto samples = std::make_tuple(
        Sample<Challenge>{fullChallenge()}, Sample<Hello>{{7, Bytes(Hello::kMaxPublicKeySize, 9)}},
        Sample<AuthRequest>{{"0123456789abcdef0123456789abcdef", kText, "user",
                             Bytes(AuthRequest::kMaxProofSize, 1), Bytes(32, 2), true}},
        Sample<AuthResult>{{6, kText, Bytes(AuthResult::kMaxTokenSize, 4)}},
        Sample<Clipboard>{{kText}, toEnd}, Sample<Notice>{{kText}, toEnd},
        Sample<Goodbye>{{kText}, toEnd}, Sample<Ping>{{Bytes{0, 1, 2, 0xFF}}, toEnd},
        Sample<Pong>{{Bytes{0xFF, 0, 7}}, toEnd}, Sample<SelectMonitor>{{-1}},
        Sample<SetQuality>{{2}}, Sample<RequestKeyframe>{}, Sample<LockScreen>{},
        Sample<MouseMove>{{65535, 1}}, Sample<MouseButton>{{255, true, 0x1234, 65535}},
        Sample<MouseWheel>{{-32768, true, 1, 2}}, Sample<Key>{{0xFFFF, 0xE05B, true, true}},
        Sample<ReleaseAll>{}, Sample<LockState>{{LockState::kCapsLock | LockState::kViewerBit}},
        Sample<FileStart>{{0xFFFFFFFF, 7, -1, 65535, 3, "Folder/Unterordner/ä.txt"}},
        Sample<FileAccept>{{0x01020304}}, Sample<FileData>{{9, Bytes(1000, 0x77)}, toEnd},
        Sample<FileEnd>{{0xFFFFFFFF}}, Sample<FileDone>{{5}},
        Sample<FileCancel>{{3, std::string(300, 'r')}}, Sample<FileRequest>{});
    // The fold expression calls check once per tuple element, in order, each with its own record
    // type.
    std::apply([](const auto&... sample) { (check(sample), ...); }, samples);
}

}  // namespace
}  // namespace kit
