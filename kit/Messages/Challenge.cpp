/*
 * Serialises the host's signed challenge, with one private routine writing the signed fields for
 * both encode and signedBytes, so the bytes sent and the bytes signed stay in step. Parsing also
 * records where the signed part ends.
 */
#include "kit/Messages/Challenge.hpp"

#include <algorithm>

namespace kit {

namespace {

// Copies exactly N bytes into a fixed array, because the nonce and salt travel without a length
// prefix.
template <std::size_t N>
void readFixed(WireReader& reader, std::array<std::uint8_t, N>& out)
{
    const ByteView bytes = reader.view(N);
    std::copy(bytes.begin(), bytes.end(), out.begin());
}

}  // namespace

void Challenge::encodeUnsigned(WireWriter& writer) const
{
    writer.u16(version);
    writer.str(hostId);
    writer.str(hostName);
    writer.raw(nonce);
    writer.u8(flags);
    writer.raw(salt);
    writer.blob(ephemeralPublicKey);
    writer.blob(identityPublicKey);
}

void Challenge::encode(WireWriter& writer) const
{
    encodeUnsigned(writer);
    writer.blob(signature);
}

Bytes Challenge::signedBytes() const
{
    WireWriter writer;
    encodeUnsigned(writer);
    return std::move(writer).bytes();
}

Challenge::Parsed Challenge::parse(WireReader& reader)
{
    const std::size_t start = reader.offset();
    Parsed parsed;
    Challenge& c = parsed.challenge;
    c.version = reader.u16();
    c.hostId = reader.str();
    c.hostName = reader.str();
    readFixed(reader, c.nonce);
    c.flags = reader.u8();
    readFixed(reader, c.salt);
    c.ephemeralPublicKey = reader.blob(kMaxPublicKeySize);
    c.identityPublicKey = reader.blob(kMaxPublicKeySize);
    // This is measured before the signature is read, so signedLength spans every field from the
    // reader's start up to the signature's length prefix.
    parsed.signedLength = reader.offset() - start;
    c.signature = reader.blob(kMaxSignatureSize);
    return parsed;
}

Challenge Challenge::decode(WireReader& reader) { return std::move(parse(reader).challenge); }

}  // namespace kit
