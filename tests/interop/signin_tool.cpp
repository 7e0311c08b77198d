// Links: kit::handshake
//
// Our sign-in as a command-line program, so that an independent peer can
// sign in to our host and have our viewer sign in to it. Secrets live in a
// settings store in DIR (secrets in its secrets file); results go to standard output as
// "name=value" lines.
//
//   host DIR [--password PW] [--ask allow|allow-remember|deny] [--closed]
//       Listens on a free port of 127.0.0.1 and every other local address,
//       prints "port=", "id=" and "fingerprint=", then one "session id=…
//       name=… user=…" line per viewer that got in, whose Pings it answers
//       with Pongs. Ends when standard input ends.
//   viewer DIR PORT [--password PW]... [--remember] [--trust yes|no]
//          [--expect HOSTID]
//       Signs in to 127.0.0.1:PORT. Passwords answer the password questions
//       in order (none left: cancel); --trust answers identity questions.
//       Prints one "asked-identity old=… new=…" or "asked-password wrong=…
//       ask=…" line per question, then "ok host=… name=… fingerprint=…
//       approval=…", "token=…", "pin=…" and, after a Ping, "pong=…" (exit 0);
//       or "error kind=… code=… text=…" (exit 1).

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Store/Base64.hpp"

#include "tests/kit/Handshake/SignInStores.hpp"

namespace {

const std::string kHostId = "0123456789abcdef0123456789abcdef";
const std::string kViewerId = "00112233445566778899aabbccddeeff";

std::string hex(kit::ByteView bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void say(const std::string& line) { std::cout << line << std::endl; }

const char* kindName(kit::TollivaneError::Kind kind)
{
    using Kind = kit::TollivaneError::Kind;
    switch (kind) {
        case Kind::connect:
            return "connect";
        case Kind::refused:
            return "refused";
        case Kind::protocolViolation:
            return "protocolViolation";
        case Kind::closed:
            return "closed";
        case Kind::io:
            return "io";
        case Kind::cancelled:
            return "cancelled";
        case Kind::timeout:
            return "timeout";
        case Kind::tooSlow:
            return "tooSlow";
        case Kind::cutShort:
            return "cutShort";
    }
    return "?";
}

int runHost(const std::string& dir, const std::vector<std::string>& args)
{
    auto store = kit::test::makeSignInStore(dir, kHostId, "Interop Host");
    std::optional<kit::ApprovalDecision> answer;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" && i + 1 < args.size()) {
            store->setPassword(args[++i]);
        } else if (args[i] == "--ask" && i + 1 < args.size()) {
            const std::string how = args[++i];
            store->update([](kit::Settings& settings) { settings.askPermission = true; });
            answer = how == "allow"            ? kit::ApprovalDecision::allow(false)
                     : how == "allow-remember" ? kit::ApprovalDecision::allow(true)
                                               : kit::ApprovalDecision::deny();
        } else if (args[i] == "--closed") {
            store->update([](kit::Settings& settings) { settings.allowIncoming = false; });
        } else {
            std::cerr << "unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    auto gate = std::make_shared<kit::ApprovalGate>();
    if (answer) {
        gate->setHandler([decision = *answer](const kit::ApprovalRequest&, std::stop_token) {
            return decision;
        });
    }
    kit::HostContext context{store, std::make_shared<kit::AbuseLimits>(), gate};
    kit::HostListener listener(
        0, context,
        [](std::shared_ptr<kit::Connection> connection, const kit::AuthenticatedPeer& peer,
           std::stop_token stop) {
            say("session id=" + peer.id + " name=" + peer.name + " user=" + peer.user);
            try {
                while (const auto message = connection->receive(stop)) {
                    if (message->kind() == kit::MessageType::ping) {
                        connection->send(kit::Pong{message->decode<kit::Ping>().data});
                    }
                }
            } catch (const kit::TollivaneError&) {
            }
            connection->close();
        });
    listener.start();
    say("port=" + std::to_string(listener.port()));
    say("id=" + kHostId);
    say("fingerprint=" + kit::HostIdentity::fingerprint(store->identity().publicKeySPKI()));
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// Answers from the command line and reports every question.
class ToolPrompts final : public kit::ViewerPrompts
{
public:
    std::vector<std::string> passwords;
    bool remember = false;
    bool trust = false;

    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion& question,
                                                   std::stop_token) override
    {
        say(std::string("asked-password wrong=") + (question.wrongPassword ? "1" : "0") +
            " ask=" + (question.askAllowed ? "1" : "0"));
        if (m_next >= passwords.size()) {
            return std::nullopt;
        }
        return kit::PasswordAnswer{passwords[m_next++], remember};
    }

    bool confirmIdentityChange(const kit::IdentityQuestion& question, std::stop_token) override
    {
        say("asked-identity old=" + question.oldFingerprint + " new=" + question.newFingerprint);
        return trust;
    }

private:
    std::size_t m_next = 0;
};

int runViewer(const std::string& dir, const std::string& port, const std::vector<std::string>& args)
{
    const auto store = kit::test::makeSignInStore(dir, kViewerId, "Interop Viewer");
    ToolPrompts prompts;
    std::optional<std::string> expected;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" && i + 1 < args.size()) {
            prompts.passwords.push_back(args[++i]);
        } else if (args[i] == "--remember") {
            prompts.remember = true;
        } else if (args[i] == "--trust" && i + 1 < args.size()) {
            prompts.trust = args[++i] == "yes";
        } else if (args[i] == "--expect" && i + 1 < args.size()) {
            expected = args[++i];
        } else {
            std::cerr << "unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    try {
        const kit::ViewerSession session = kit::ViewerHandshake::connect(
            kit::IPAddr::v4(127, 0, 0, 1), static_cast<std::uint16_t>(std::stoi(port)), *store,
            prompts, expected, "interop");
        say("ok host=" + session.hostId + " name=" + session.hostName + " fingerprint=" +
            session.fingerprint + " approval=" + (session.byApproval ? "1" : "0"));
        say("token=" + hex(store->hostToken(session.hostId).value_or(kit::Bytes{})));
        say("pin=" + store->pinnedHost(session.hostId).value_or(""));
        session.connection->send(kit::Ping{{9, 8, 7}});
        const auto reply = session.connection->receive();
        say("pong=" + (reply && reply->kind() == kit::MessageType::pong
                           ? hex(reply->decode<kit::Pong>().data)
                           : std::string("none")));
        session.connection->close();
        return 0;
    } catch (const kit::TollivaneError& error) {
        say(std::string("error kind=") + kindName(error.kind()) +
            " code=" + std::to_string(error.code()) + " text=" + error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "host") {
        return runHost(args[1], {args.begin() + 2, args.end()});
    }
    if (args.size() >= 3 && args[0] == "viewer") {
        return runViewer(args[1], args[2], {args.begin() + 3, args.end()});
    }
    std::cerr << "usage: signin_tool host DIR [options] | viewer DIR PORT [options]\n";
    return 2;
}
