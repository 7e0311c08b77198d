/*
 * Tests the beacon datagram. json() must give exact bytes, and parse() must read them back, fill
 * defaults for missing keys and refuse wrong types or bad JSON. accept() adds the receiver's
 * checks: the magic, the shape of the id, the receiver's own id and the size limit. Helpers turn
 * text into Bytes and back, build a sample query beacon and pad beacons to an exact length. Later
 * tables check that json() cuts long names and users, and that tcpPort() falls back outside
 * 1..65535.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/Discovery/Beacon.hpp"

namespace kit {
namespace {

// 32 hex digits in mixed case. AcceptanceTable shows that 31 or 33 digits, or one non-hex
// character, are refused.
const std::string kId = "0123456789abcdef0123456789ABCDEF";
// Passed to accept() as the receiver's own id, so a beacon that carries it is refused.
const std::string kOwnId = "ffffffffffffffffffffffffffffffff";

// Copies each char unchanged, so hand-written JSON and deliberately invalid UTF-8 reach parse as
// typed.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string text(const Bytes& datagram) { return std::string(datagram.begin(), datagram.end()); }

// The name holds a quote, a newline and a control byte, and the user holds a backslash, so every
// escape json() writes is exercised. hasPassword is left unset and shows as "Pw":false.
Beacon query()
{
    Beacon beacon;
    beacon.kind = "q";
    beacon.id = kId;
    beacon.name = "Lab/PC \"1\"\n\x01";
    beacon.user = "ann\\b";
    beacon.port = 47811;
    beacon.acceptsIncoming = true;
    beacon.asksPermission = true;
    return beacon;
}

// The bytes typed in by hand: a swapped key or a changed escape fails here
// even where a round trip passes.
TEST(Beacon, JsonBytesOfFixedBeacons)
{
    EXPECT_EQ(text(query().json()),
              R"({"M":"Tollivane","V":2,"T":"q","Id":"0123456789abcdef0123456789ABCDEF",)"
              R"("Name":"Lab/PC \"1\"\n\u0001","User":"ann\\b","Port":47811,"Inc":true,)"
              R"("Pw":false,"Ask":true})");

    // Shows the defaults: kind "b", an empty user and Inc false. The negative port is written
    // unchanged, and the non-ASCII name goes out as raw UTF-8 rather than escapes.
    Beacon answer;
    answer.id = kId;
    answer.name = "Café ☕";
    answer.port = -5;
    answer.hasPassword = true;
    answer.hw = "02:11:22:33:44:55";
    EXPECT_EQ(text(answer.json()),
              R"({"M":"Tollivane","V":2,"T":"b","Id":"0123456789abcdef0123456789ABCDEF",)"
              "\"Name\":\"Caf\xC3\xA9 \xE2\x98\x95\",\"User\":\"\",\"Port\":-5,\"Inc\":false,"
              R"("Pw":true,"Ask":false,"Hw":"02:11:22:33:44:55"})");
}

TEST(Beacon, RoundTrips)
{
    Beacon withHw = query();
    withHw.hw = "02:11:22:33:44:55";
    // A foreign magic, an unknown kind and a name outside the basic plane all survive json()
    // followed by parse().
    Beacon odd;
    odd.magic = "Other";
    // Written as an expression so the lowest int32 stays an int; the literal 2147483648 does not
    // fit in int.
    odd.version = -2147483647 - 1;
    odd.kind = "x";
    odd.name = "😀 naïve";
    odd.port = 2147483647;
    for (const Beacon& beacon : {Beacon{}, query(), withHw, odd}) {
        SCOPED_TRACE(text(beacon.json()));
        EXPECT_EQ(Beacon::parse(beacon.json()), beacon);
    }
}

// What parse gives for what a datagram holds: the defaults for missing keys,
// the hardware-address rules, and unknown keys ignored.
TEST(Beacon, ParseTable)
{
    struct Case
    {
        const char* datagram;
        Beacon expected;
    };
    // The expected form for the "AA-BB-..." input: dashes become colons and capitals become lower
    // case.
    Beacon normalHw;
    normalHw.hw = "aa:bb:cc:dd:ee:02";
    Beacon version3;
    version3.version = 3;
    Beacon lowest;
    lowest.version = -2147483647 - 1;
    lowest.port = 2147483647;
    Beacon named;
    named.name = "Lab";
    // A null Hw counts as absent. A five-part address and the all-ff address fall back to the
    // default instead of failing the datagram. Lower-case "m" is an unknown key, so the magic
    // keeps its default. Whitespace around the object is allowed.
    const Case cases[] = {
        {"{}", Beacon{}},
        {R"({"Hw":null})", Beacon{}},
        {R"({"Hw":"AA-BB-CC-DD-EE-02"})", normalHw},
        {R"({"Hw":"aa:bb:cc:dd:ee"})", Beacon{}},
        {R"({"Hw":"ff:ff:ff:ff:ff:ff"})", Beacon{}},
        {R"({"V":3})", version3},
        {R"({"V":-2147483648,"Port":2147483647})", lowest},
        {R"({"m":"Other","Extra":[1,{"x":null}],"Name":"Lab"})", named},
        {" \n{\"Name\" : \"Lab\"}\t", named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        EXPECT_EQ(Beacon::parse(bytes(c.datagram)), c.expected);
    }
}

TEST(Beacon, ParseRejectionTable)
{
    // Numbers must be integers within int32, with no fraction or exponent. Flags must be JSON
    // booleans. Strings must be strings, and only Hw may be null. The top level must be a single
    // object. Empty, truncated or trailing input, invalid UTF-8 and a lone surrogate escape all
    // fail.
    const char* const cases[] = {
        R"({"Port":47811.0})",
        R"({"Port":4.7811e4})",
        R"({"Port":"47811"})",
        R"({"V":2147483648})",
        R"({"V":-2147483649})",
        R"({"V":18446744073709551616})",
        R"({"V":true})",
        R"({"Inc":1})",
        R"({"Pw":"true"})",
        R"({"Ask":null})",
        R"({"Name":null})",
        R"({"Name":5})",
        R"({"Id":["0123456789abcdef0123456789abcdef"]})",
        R"({"T":{}})",
        R"({"M":false})",
        R"({"Hw":5})",
        R"({"Hw":["aa:bb:cc:dd:ee:02"]})",
        R"([{"Id":"0123456789abcdef0123456789abcdef"}])",
        R"("Tollivane")",
        "",
        "not json",
        R"({"Name":"Lab")",
        R"({"Name":"Lab"} {})",
        "{\"Name\":\"\xC3\x28\"}",
        R"({"Name":"\ud800"})",
    };
    for (const char* datagram : cases) {
        SCOPED_TRACE(datagram);
        EXPECT_EQ(Beacon::parse(bytes(datagram)), std::nullopt);
    }
}

TEST(Beacon, AcceptanceTable)
{
    struct Case
    {
        std::string datagram;
        bool accepted;
    };
    const std::string id = R"("Id":")" + kId + R"(")";
    // The magic may be absent or foreign-keyed, and V 99 still passes, so the version is not
    // checked. The magic must match exactly, including case, and must not be empty. A malformed
    // id, the receiver's own id, and anything parse refuses are all rejected.
    const Case cases[] = {
        {"{" + id + "}", true},
        {R"({"M":"Tollivane",)" + id + R"(,"V":99})", true},
        {R"({"m":"Other",)" + id + "}", true},
        {R"({"M":"tollivane",)" + id + "}", false},
        {R"({"M":"",)" + id + "}", false},
        {"{}", false},
        {R"({"Id":"0123456789abcdef0123456789abcde"})", false},
        {R"({"Id":"0123456789abcdef0123456789abcdef0"})", false},
        {R"({"Id":"0123456789abcdef0123456789abcdeg"})", false},
        {R"({"Id":")" + kOwnId + R"("})", false},
        {R"({"Port":1.5,)" + id + "}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        EXPECT_EQ(Beacon::accept(bytes(c.datagram), kOwnId).has_value(), c.accepted);
    }
}

// A beacon padded with an unknown key to an exact size.
Bytes padded(std::size_t size)
{
    // head plus tail has a fixed length, so size must be at least their sum; otherwise the
    // std::size_t subtraction wraps.
    const std::string head = R"({"Id":")" + kId + R"(","Pad":")";
    const std::string tail = R"("})";
    return bytes(head + std::string(size - head.size() - tail.size(), 'x') + tail);
}

TEST(Beacon, TheSizeLimitIsInclusive)
{
    ASSERT_EQ(padded(Beacon::kMaxDatagram).size(), 4096u);
    // At 4096 bytes the beacon is accepted and at 4097 it is refused, so the limit counts bytes
    // and includes the limit itself.
    EXPECT_TRUE(Beacon::accept(padded(4096), kOwnId).has_value());
    EXPECT_FALSE(Beacon::accept(padded(4097), kOwnId).has_value());
    EXPECT_TRUE(Beacon::parse(padded(4097)).has_value());  // the limit is the receiver's
}

// A long name or user would make the datagram larger than receivers read,
// and the computer invisible: they are cut to what receivers keep.
TEST(Beacon, LongNamesAreCutToWhatReceiversKeep)
{
    struct Case
    {
        std::string text;
        std::string sentName;  // at most 64 UTF-16 code units
        std::string sentUser;  // at most 48
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    auto times = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += part;
        }
        return out;
    };
    const std::string a47(47, 'a');
    const std::string a63(63, 'a');
    const std::string b14(14, 'b');
    // Case 4: the user stops at 47 'a' because a smile would make 49 units. The name keeps
    // 47+2+14=63 units and drops the last smile, which would reach 65. Case 5: 63 plus é is 64, so
    // 'z' goes. 33 smiles make 66 units, cut to 32 (64) and 24 (48).
    const Case cases[] = {
        {std::string(48, 'n'), std::string(48, 'n'), std::string(48, 'n')},
        {std::string(65, 'n'), std::string(64, 'n'), std::string(48, 'n')},
        {std::string(10000, 'n'), std::string(64, 'n'), std::string(48, 'n')},
        // A pair is never split; a two-byte character is one unit.
        {a47 + smile + b14 + smile, a47 + smile + b14, a47},
        {a63 + "\xC3\xA9" + "z", a63 + "\xC3\xA9", std::string(48, 'a')},
        {times(smile, 33), times(smile, 32), times(smile, 24)},
        // Ill-formed bytes are repaired, not dropped.
        {"ab\xFF", "ab\xEF\xBF\xBD", "ab\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Beacon beacon;
        beacon.id = kId;
        beacon.name = c.text;
        beacon.user = c.text;
        // Goes through accept() rather than parse(), so the cut datagram must also pass the
        // receiver's size and id checks.
        const auto received = Beacon::accept(beacon.json(), kOwnId);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->name, c.sentName);
        EXPECT_EQ(received->user, c.sentUser);
    }

    Beacon huge;
    huge.id = kId;
    // Each 0x01 byte is escaped to six characters, so uncut this would far exceed the limit. Cut
    // to 64 and 48 units, it stays within kMaxDatagram.
    huge.name = std::string(100000, '\x01');
    huge.user = huge.name;
    EXPECT_LE(huge.json().size(), Beacon::kMaxDatagram);
}

TEST(Beacon, TcpPortFallsBackOutsideTheRange)
{
    // Port field and expected tcpPort() pairs: 0, negative and above-65535 values give 47811,
    // while the bounds 1 and 65535 are kept.
    const std::pair<std::int32_t, std::uint16_t> cases[] = {
        {0, 47811}, {-1, 47811}, {65536, 47811}, {1, 1}, {65535, 65535}, {5900, 5900}};
    for (const auto& [port, expected] : cases) {
        Beacon beacon;
        beacon.port = port;
        EXPECT_EQ(beacon.tcpPort(), expected) << port;
    }
}

}  // namespace
}  // namespace kit
