// Links: kit::crypto kit::messages
//
// A command-line front to the kit's cryptography, so that an independent
// implementation can check our bytes and we can check its. Every argument and
// output is lower-case hexadecimal unless said otherwise; results go to
// standard output as "name=value" lines.
//
//   sign-challenge RAWKEY                 a signed Challenge from this identity
//   verify-challenge PAYLOAD              "valid" (exit 0) or "invalid" (exit 1)
//   spki RAWKEY                           the identity's public key
//   fingerprint SPKI
//   agree PEER_SPKI TRANSCRIPT            a fresh ephemeral key and the session keys
//   transcript CHALLENGE HELLO
//   seal KEY TYPE PAYLOAD...              records 0, 1, ... sealed with one cipher
//   open KEY TYPE BODY...                 the payloads, or "error=<phrase>" (exit 1)
//   password-key PASSWORD(text) SALT
//   proof KEY TRANSCRIPT CLIENT_ID(text)

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SecureRandom.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

#include "tests/kit/Crypto/CryptoTestUtil.hpp"

namespace {

using kit::Bytes;
using kit::ByteView;
using kit::test::toHex;

// Decodes two digits per byte, high nibble first, so "0aff" gives {0x0a, 0xff}; upper-case digits
// are accepted although output is lower-case. An odd length or a non-hexadecimal digit throws
// std::invalid_argument, which main reports with exit code 2.
Bytes fromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not hexadecimal");
    };
    // Checked before allocating, so a trailing lone digit is rejected rather than silently dropped
    // by the halving below.
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hexadecimal digits");
    }
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return out;
}

// Every result line goes through here as name=hex, so the peer's script can split each line at the
// first '='.
void print(const char* name, ByteView bytes) { std::printf("%s=%s\n", name, toHex(bytes).c_str()); }

// The record type is decimal text, not hexadecimal; std::stoul throws on non-numeric text, and
// anything above 255 is rejected so the narrowing cast cannot wrap, as "256" would to 0.
std::uint8_t typeByte(const std::string& text)
{
    const unsigned long value = std::stoul(text);
    if (value > 255) {
        throw std::invalid_argument("type over 255");
    }
    return static_cast<std::uint8_t>(value);
}

int signChallenge(const std::vector<std::string>& args)
{
    // Only the key comes from the command line; host id, name and flags are fixed, while the nonce
    // and ephemeral key are fresh each run, so two runs with one key print different payloads.
    const kit::HostIdentity identity = kit::HostIdentity::fromRaw(fromHex(args.at(0)));
    kit::Challenge challenge;
    challenge.hostId = "0123456789abcdef0123456789abcdef";
    challenge.hostName = "Interop host";
    const Bytes nonce = kit::secureRandomBytes(challenge.nonce.size());
    std::copy(nonce.begin(), nonce.end(), challenge.nonce.begin());
    challenge.flags = 1;
    challenge.ephemeralPublicKey = kit::EphemeralKey().publicKeySPKI();
    challenge.identityPublicKey = identity.publicKeySPKI();
    // The signature covers signedBytes() as built from the fields set above, so it must come after
    // all of them and before encoding; the printed signed_length tells the peer where the signed
    // prefix of the payload ends.
    challenge.signature = identity.sign(challenge.signedBytes());
    kit::WireWriter writer;
    challenge.encode(writer);
    print("payload", writer.bytes());
    print("spki", challenge.identityPublicKey);
    std::printf("signed_length=%zu\n", challenge.signedBytes().size());
    return 0;
}

int verifyChallenge(const std::vector<std::string>& args)
{
    const Bytes payload = fromHex(args.at(0));
    kit::WireReader reader(payload);
    // The parser reports how many leading payload bytes were signed; the signature is checked over
    // exactly that prefix of the received bytes, with the key the challenge itself carries. A
    // malformed payload throws instead of printing "invalid".
    const kit::Challenge::Parsed parsed = kit::Challenge::parse(reader);
    const bool valid = kit::HostIdentity::verify(parsed.challenge.identityPublicKey,
                                                 ByteView(payload).first(parsed.signedLength),
                                                 parsed.challenge.signature);
    std::printf("%s\n", valid ? "valid" : "invalid");
    return valid ? 0 : 1;
}

int agree(const std::vector<std::string>& args)
{
    // A new ephemeral key each run; its public key is printed so the peer can derive the same two
    // session keys from its side, given the same transcript.
    const kit::EphemeralKey own;
    const kit::SessionKeys keys = own.sessionKeys(fromHex(args.at(0)), fromHex(args.at(1)));
    print("spki", own.publicKeySPKI());
    print("client_to_host", keys.clientToHost.bytes());
    print("host_to_client", keys.hostToClient.bytes());
    return 0;
}

int seal(const std::vector<std::string>& args)
{
    // One cipher seals every payload of the run, so the order of the PAYLOAD arguments is the
    // record order 0, 1, ...; the peer has to open them in that order.
    kit::RecordCipher cipher{kit::SymmetricKey(fromHex(args.at(0)))};
    const std::uint8_t type = typeByte(args.at(1));
    for (std::size_t i = 2; i < args.size(); ++i) {
        const Bytes payload = fromHex(args[i]);
        // The header holds the type and the plaintext length and is passed to seal with the
        // payload, so open below must rebuild the same header to succeed.
        const auto header = kit::FrameHeader::make(type, static_cast<std::int64_t>(payload.size()));
        print("header", header);
        print("body", cipher.seal(header, payload));
    }
    return 0;
}

int open(const std::vector<std::string>& args)
{
    kit::RecordCipher cipher{kit::SymmetricKey(fromHex(args.at(0)))};
    const std::uint8_t type = typeByte(args.at(1));
    for (std::size_t i = 2; i < args.size(); ++i) {
        const Bytes body = fromHex(args[i]);
        // A body is its payload plus a kTagSize tag, so the payload length is their difference,
        // e.g. kTagSize + 5 bytes gives 5; a body shorter than the tag gets 0 instead of a wrapped
        // unsigned subtraction, and open is left to reject it.
        const std::int64_t length =
            body.size() < kit::RecordCipher::kTagSize
                ? 0
                : static_cast<std::int64_t>(body.size() - kit::RecordCipher::kTagSize);
        try {
            print("payload", cipher.open(kit::FrameHeader::make(type, length), body));
        } catch (const kit::TollivaneError& e) {
            std::printf("error=%s\n", e.detail().c_str());
            return 1;
        }
    }
    return 0;
}

// A missing operand makes args.at throw std::out_of_range, which main reports with exit code 2
// like any other bad input.
int run(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "sign-challenge") return signChallenge(args);
    if (command == "verify-challenge") return verifyChallenge(args);
    if (command == "spki") {
        print("spki", kit::HostIdentity::fromRaw(fromHex(args.at(0))).publicKeySPKI());
        return 0;
    }
    if (command == "fingerprint") {
        std::printf("fingerprint=%s\n",
                    kit::HostIdentity::fingerprint(fromHex(args.at(0))).c_str());
        return 0;
    }
    if (command == "agree") return agree(args);
    if (command == "transcript") {
        print("transcript", kit::SessionKeys::transcript(fromHex(args.at(0)), fromHex(args.at(1))));
        return 0;
    }
    if (command == "seal") return seal(args);
    if (command == "open") return open(args);
    if (command == "password-key") {
        print("key", kit::AuthProof::passwordKey(args.at(0), fromHex(args.at(1))));
        return 0;
    }
    if (command == "proof") {
        print("proof", kit::AuthProof::proof(fromHex(args.at(0)), fromHex(args.at(1)), args.at(2)));
        return 0;
    }
    // Exit codes: 0 on success, 1 for an invalid signature or a body that fails to open, 2 for
    // usage errors and thrown exceptions.
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: crypto_tool COMMAND ARGS...\n");
        return 2;
    }
    try {
        // argv[1] names the command and only the arguments after it are passed on, so each
        // command's args.at(0) is its first operand.
        return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crypto_tool: %s\n", e.what());
        return 2;
    }
}
