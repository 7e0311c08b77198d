/*
 * Drives ClipboardRelay with a fake pasteboard and a manual executor, so the relay's 0.5 s polls
 * run only when a test advances virtual time. Fake peers record each text the relay sends them.
 * Most tests are tables of scripts, each run on a fresh Relay with sharing on, after which what
 * sessions a and b received is compared with the case's expected lists. The cases pin down when
 * the clipboard is read, which copies are forwarded, the size and privacy limits, and how a
 * session's last exchanged text and a resuming mark keep repeats from being sent.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Clipboard/ClipboardRelay.hpp"

#include "tests/support/Clipboard/FakePasteboard.hpp"
#include "tests/support/Util/ManualExecutor.hpp"

namespace kit {
namespace {

using test::FakePasteboard;
using test::ManualExecutor;
using Texts = std::vector<std::string>;

// Stands in for a session: sendText appends to received and then runs onSend if set, so a case can
// act from inside the relay's send.
class FakePeer final : public ClipboardPeer
{
public:
    void sendText(const std::string& text) override
    {
        received.push_back(text);
        if (onSend) {
            onSend();
        }
    }
    Texts received;
    std::function<void()> onSend;
};

struct Relay
{
    // Members are initialised in declaration order, so executor and board, declared above relay,
    // already exist when create uses them; moving relay above them would hand it empty pointers.
    explicit Relay(bool enabled) : relay(ClipboardRelay::create(board, executor, enabled)) {}
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakePasteboard> board = std::make_shared<FakePasteboard>();
    std::shared_ptr<ClipboardRelay> relay;
    // Two sessions, registered only by the cases that need them; every case compares both lists,
    // so an unregistered b must stay empty.
    std::shared_ptr<FakePeer> a = std::make_shared<FakePeer>();
    std::shared_ptr<FakePeer> b = std::make_shared<FakePeer>();
};

// Concatenates unit the given number of times; reserving first avoids repeated growth for the long
// test strings.
std::string repeat(const std::string& unit, std::size_t times)
{
    std::string text;
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

TEST(ClipboardRelay, Cases)
{
    // Exactly kMaxLength characters, which must be sent, and one over, which must not; ASCII
    // counts one UTF-16 unit per byte.
    const std::string longest(ClipboardRelay::kMaxLength, 'x');
    const std::string tooLong(ClipboardRelay::kMaxLength + 1, 'x');
    // U+1F600 is two UTF-16 code units in four UTF-8 bytes.
    const std::string longestPairs = repeat("\xF0\x9F\x98\x80", ClipboardRelay::kMaxLength / 2);
    // Half as many emoji as kMaxLength, each two UTF-16 units, lands on the limit when kMaxLength
    // is even despite being twice as many UTF-8 bytes; one more ASCII letter tips it over.
    const std::string tooLongPairs = longestPairs + "a";

    // Each script runs against a fresh Relay; toA and toB are what a and b must have received when
    // it ends.
    const struct
    {
        const char* name;
        std::function<void(Relay&)> script;
        Texts toA;
        Texts toB;
    } cases[] = {
        {"first session gets nothing copied before it; a later copy within 0.5 s",
         [](Relay& r) {
             // Copied before any session exists, so it counts as already there and is not sent on
             // the first poll.
             r.board->copy("before");
             r.relay->registerPeer(r.a);
             r.executor->advance(1.0);
             r.board->copy("after");
             // The copy at 1.0 s waits for the next 0.5 s tick at 1.5 s; 0.4 s later nothing has
             // been sent, and 0.1 s more brings it.
             r.executor->advance(0.4);
             EXPECT_TRUE(r.a->received.empty()) << "no poll before 0.5 s";
             r.executor->advance(0.1);
         },
         {"after"},
         {}},
        {"polls every 0.5 s while a session is registered",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             for (const char* text : {"one", "two", "three"}) {
                 r.board->copy(text);
                 r.executor->advance(0.5);
             }
             // reads counts actual reads of the text; once the last copy is sent, the polls over
             // the next 5 s see the same change count and read nothing.
             const int reads = r.board->reads();
             r.executor->advance(5);
             EXPECT_EQ(r.board->reads(), reads) << "an unchanged count is not read";
         },
         {"one", "two", "three"},
         {}},
        {"no polling without sessions or with sharing off",
         [](Relay& r) {
             // pendingCount shows whether a poll is scheduled: none without a session, one with a
             // session, none while sharing is off, and none again once the last session leaves.
             EXPECT_EQ(r.executor->pendingCount(), 0u);
             r.relay->registerPeer(r.a);
             EXPECT_EQ(r.executor->pendingCount(), 1u);
             r.relay->setEnabled(false);
             EXPECT_EQ(r.executor->pendingCount(), 0u);
             r.relay->setEnabled(true);
             EXPECT_EQ(r.executor->pendingCount(), 1u);
             r.relay->unregisterPeer(r.a.get());
             EXPECT_EQ(r.executor->pendingCount(), 0u);
             // With no session and no scheduled poll this copy is never seen, so neither list gets
             // it.
             r.board->copy("unseen");
             r.executor->advance(2);
         },
         {},
         {}},
        {"remote text goes to the others and is not echoed by the next poll",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             // Written to the pasteboard and forwarded to b only; a is not sent its own text, and
             // the polls of the next 2 s do not report the relay's own write as a new copy.
             r.relay->applyRemote("from a", r.a.get());
             r.executor->advance(2);
             EXPECT_EQ(r.board->text(), "from a");
         },
         {},
         {"from a"}},
        {"a failed write changes and forwards nothing",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             // The write is tried once and fails; with nothing written, b is sent nothing either.
             r.board->failWrites = true;
             r.relay->applyRemote("lost", r.a.get());
             r.executor->advance(1);
             EXPECT_EQ(r.board->writes(), 1);
         },
         {},
         {}},
        {"remote text is ignored while sharing is off",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             r.relay->setEnabled(false);
             r.relay->applyRemote("ignored", r.a.get());
             // While sharing is off remote text is dropped before any write is tried, so the write
             // count stays 0.
             EXPECT_EQ(r.board->writes(), 0);
         },
         {},
         {}},
        {"private types are never sent, and later copies still are",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             for (const char* type :
                  {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                   "x-kde-passwordManagerHint"}) {
                 // Each marker type beside text/plain makes the copy private; the public copy
                 // after them shows that skipping private copies does not stall the relay.
                 r.board->copy("secret", {"text/plain", type});
                 r.executor->advance(0.5);
             }
             r.board->copy("public");
             r.executor->advance(0.5);
         },
         {"public"},
         {}},
        {"contents turning private while being read are not sent",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.board->copy("password");
             // duringRead fires in the middle of the relay's read and turns the contents private
             // under it; the relay must notice and send nothing.
             r.board->duringRead = [&r] {
                 r.board->copy("password", {"text/plain", "org.nspasteboard.ConcealedType"});
             };
             r.executor->advance(1.0);
         },
         {},
         {}},
        {"contents changing while being read wait for the next poll",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.board->copy("first");
             // The contents change under the first read, so that poll sends nothing; the next poll
             // finds "second" and sends it alone, never "first".
             r.board->duringRead = [&r] { r.board->copy("second"); };
             r.executor->advance(0.5);
             EXPECT_TRUE(r.a->received.empty());
             r.executor->advance(0.5);
         },
         {"second"},
         {}},
        {"size limits of copies, counted in UTF-16 code units",
         [&](Relay& r) {
             r.relay->registerPeer(r.a);
             for (const std::string* text : {&longest, &tooLong, &longestPairs, &tooLongPairs}) {
                 r.board->copy(*text);
                 r.executor->advance(0.5);
             }
             // Empty text and an image-only copy with no text are not sent either, so of the six
             // copies only the two at the limit reach a.
             r.board->copy("");
             r.executor->advance(0.5);
             r.board->copy(std::nullopt, {"image/png"});
             r.executor->advance(0.5);
             EXPECT_EQ(r.a->received.size(), 2u);
             EXPECT_TRUE(r.a->received.size() == 2 && r.a->received[0] == longest &&
                         r.a->received[1] == longestPairs);
             // Cleared after checking, so the table's empty toA holds for this case.
             r.a->received.clear();
         },
         {},
         {}},
        {"size limits of remote text",
         [&](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             // Remote text over the limit, in bytes or in code units, and empty remote text are
             // not written; text right at the limit is written and forwarded to b.
             r.relay->applyRemote(tooLong, r.a.get());
             r.relay->applyRemote(tooLongPairs, r.a.get());
             r.relay->applyRemote("", r.a.get());
             EXPECT_EQ(r.board->writes(), 0);
             r.relay->applyRemote(longestPairs, r.a.get());
             EXPECT_EQ(r.board->text(), longestPairs);
             EXPECT_EQ(r.b->received.size(), 1u);
             r.b->received.clear();
         },
         {},
         {}},
        {"a copy made while sharing was off is never sent",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->setEnabled(false);
             r.board->copy("while off");
             // No polls run while sharing is off; after switching on, neither the polls nor
             // checkNow send the copy made while off, yet the next copy goes out.
             r.executor->advance(1);
             r.relay->setEnabled(true);
             r.executor->advance(1);
             r.relay->checkNow();
             r.board->copy("after on");
             r.executor->advance(0.5);
         },
         {"after on"},
         {}},
        {"a newcomer makes the relay poll first; the pending copy is not its",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.board->copy("pending");
             // Registering b makes the relay poll first for a's sake, so "pending" goes to a and
             // is already there when b joins.
             r.relay->registerPeer(r.b);
             r.executor->advance(1);
         },
         {"pending"},
         {}},
        {"registering twice does nothing; an unknown session leaves no mark",
         [](Relay& r) {
             // The second registration of a is ignored, so "once" reaches a one time;
             // unregistering an unknown session gives no mark, a known one gives a mark, and then
             // no sessions remain.
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.a);
             EXPECT_EQ(r.relay->unregisterPeer(r.b.get()), std::nullopt);
             r.board->copy("once");
             r.executor->advance(0.5);
             EXPECT_TRUE(r.relay->unregisterPeer(r.a.get()).has_value());
             EXPECT_FALSE(r.relay->hasPeers());
         },
         {"once"},
         {}},
        {"checkNow looks at once, only while sharing with a session",
         [](Relay& r) {
             r.board->copy("early");
             // Without a session checkNow sends nothing, so "early" never goes out; with a it
             // sends at once without advancing time; with sharing off it does nothing.
             r.relay->checkNow();
             r.relay->registerPeer(r.a);
             r.board->copy("now");
             r.relay->checkNow();
             EXPECT_EQ(r.a->received, Texts{"now"});
             r.relay->setEnabled(false);
             r.board->copy("off");
             r.relay->checkNow();
         },
         {"now"},
         {}},
        {"a peer that leaves while being told stops the polling once",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             // The peer leaves and comes back from inside sendText; afterwards exactly one poll
             // must be scheduled, not none and not two.
             r.a->onSend = [&r] {
                 r.relay->unregisterPeer(r.a.get());
                 r.relay->registerPeer(r.a);
             };
             r.board->copy("x");
             r.executor->advance(0.5);
             EXPECT_EQ(r.executor->pendingCount(), 1u);
         },
         {"x"},
         {}},
    };
    // SCOPED_TRACE tags any failure with the case name; each case gets its own Relay so no state
    // carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relay r(true);
        c.script(r);
        EXPECT_EQ(r.a->received, c.toA);
        EXPECT_EQ(r.b->received, c.toB);
    }
}

// The change count moves without a new copy: Wayland announces the contents
// again at every focus change, and a clipboard manager takes over the text a
// session just sent. A session is never sent the text it last exchanged.
TEST(ClipboardRelay, NeverSendsASessionTheTextItLastExchanged)
{
    // One character over the limit, so remote text of this length is refused without a write.
    const std::string tooLong(ClipboardRelay::kMaxLength + 1, 'x');
    const struct
    {
        const char* name;
        std::function<void(Relay&)> script;
        Texts toA;
        Texts toB;
    } cases[] = {
        {"a copy announced again at every focus change goes out once",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             // announceAgain moves the change count with the same text, as a focus change would;
             // each session's last text is already "copied here", so the four announcements send
             // nothing.
             r.board->copy("copied here");
             r.executor->advance(0.5);
             for (int focusChange = 0; focusChange < 4; ++focusChange) {
                 r.board->announceAgain();
                 r.executor->advance(0.5);
             }
         },
         {"copied here"},
         {"copied here"}},
        {"a session's text that another program takes over goes to no one again",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             // b is sent "from a" when it is applied; the same text copied again by another
             // program matches what a sent and what b was sent, so no one gets it again.
             r.relay->applyRemote("from a", r.a.get());
             r.board->copy("from a");
             r.executor->advance(0.5);
             r.board->announceAgain();
             r.executor->advance(0.5);
         },
         {},
         {"from a"}},
        {"a different copy goes out, and after it the earlier text again",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             // Announcements after each copy are suppressed, but the third "one" differs from the
             // last text "two" and goes out again.
             for (const char* text : {"one", "two", "one"}) {
                 r.board->copy(text);
                 r.executor->advance(0.5);
                 r.board->announceAgain();
                 r.executor->advance(0.5);
             }
         },
         {"one", "two", "one"},
         {}},
        {"a session's copies are applied even when it was just sent them",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             r.board->copy("here");
             r.executor->advance(0.5);
             // The write happens although the pasteboard already holds "here"; b's last text is
             // "here", so it is not forwarded to b, while "there" is.
             r.relay->applyRemote("here", r.a.get());
             EXPECT_EQ(r.board->writes(), 1);
             r.relay->applyRemote("there", r.a.get());
             EXPECT_EQ(r.board->text(), "there");
             // Back to what a had been sent, now news to both.
             r.board->copy("here");
             r.executor->advance(0.5);
         },
         {"here", "here"},
         {"here", "there", "here"}},
        {"each session keeps its own last text",
         [&](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->registerPeer(r.b);
             r.board->copy("here");
             r.executor->advance(0.5);
             // Refused remote text from a makes a's last text unknown, so the next "here" is sent
             // to a again, but not to b, whose last text is still "here".
             r.relay->applyRemote(tooLong, r.a.get());
             r.board->copy("here");
             r.executor->advance(0.5);
         },
         {"here", "here"},
         {"here"}},
        {"text from a session that is not taken leaves what it holds unknown",
         [&](Relay& r) {
             r.relay->registerPeer(r.a);
             r.board->copy("here");
             r.executor->advance(0.5);
             r.relay->applyRemote(tooLong, r.a.get());
             r.board->copy("here");
             r.executor->advance(0.5);
             // A failed write and text sent while sharing is off leave a's last text unknown just
             // as refused text does, so every following copy of "here" reaches a: four in all.
             r.board->failWrites = true;
             r.relay->applyRemote("lost", r.a.get());
             r.board->failWrites = false;
             r.board->copy("here");
             r.executor->advance(0.5);
             r.relay->setEnabled(false);
             r.relay->applyRemote("while off", r.a.get());
             r.relay->setEnabled(true);
             r.board->copy("here");
             r.executor->advance(0.5);
         },
         {"here", "here", "here", "here"},
         {}},
        {"a successor is not sent what its predecessor had, after an announcement",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.board->copy("here");
             r.executor->advance(0.5);
             // The mark from a's unregistration carries a's last text over to b, so neither
             // announcement sends b "here"; the new copy is sent.
             const auto mark = r.relay->unregisterPeer(r.a.get());
             r.board->announceAgain();
             r.relay->registerPeer(r.b, mark);
             r.board->announceAgain();
             r.executor->advance(0.5);
             r.board->copy("new");
             r.executor->advance(0.5);
         },
         {"here"},
         {"new"}},
        {"a successor is sent a copy made while it was away",
         [](Relay& r) {
             r.relay->registerPeer(r.a);
             r.relay->applyRemote("from a", r.a.get());
             const auto mark = r.relay->unregisterPeer(r.a.get());
             // The copy made between a leaving and b arriving differs from a's last text "from a",
             // so b is sent it.
             r.board->copy("while away");
             r.relay->registerPeer(r.b, mark);
             r.board->announceAgain();
             r.executor->advance(0.5);
         },
         {},
         {"while away"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relay r(true);
        c.script(r);
        EXPECT_EQ(r.a->received, c.toA);
        EXPECT_EQ(r.b->received, c.toB);
    }
}

TEST(ClipboardRelay, ResumingMarks)
{
    const struct
    {
        const char* name;
        // Between the old session leaving and its successor registering.
        std::function<void(Relay&)> between;
        // What the successor must have received right at registration and must still have,
        // unchanged, 1 s later.
        Texts toSuccessor;
    } cases[] = {
        {"nothing copied in between", [](Relay&) {}, {}},
        {"one copy in between", [](Relay& r) { r.board->copy("in between"); }, {"in between"}},
        {"sharing switched off and on, no copy since",
         [](Relay& r) {
             // A copy made while sharing is off is never sent, even to a successor whose mark
             // predates it.
             r.relay->setEnabled(false);
             r.board->copy("while off");
             r.relay->setEnabled(true);
         },
         {}},
        {"sharing switched off and on, a copy since",
         [](Relay& r) {
             r.relay->setEnabled(false);
             r.relay->setEnabled(true);
             r.board->copy("since on");
         },
         {"since on"}},
        {"a private copy in between",
         [](Relay& r) { r.board->copy("pin", {"org.nspasteboard.ConcealedType"}); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relay r(true);
        // "old" is on the pasteboard before a registers, so it is a's starting text and is never
        // sent.
        r.board->copy("old");
        r.relay->registerPeer(r.a);
        // Another session keeps the relay busy, as a second viewer would.
        r.relay->registerPeer(r.b);
        // Taken while b is still registered, so the relay is still polling when a leaves.
        const auto mark = r.relay->unregisterPeer(r.a.get());
        ASSERT_TRUE(mark.has_value());
        r.relay->unregisterPeer(r.b.get());
        c.between(r);
        auto successor = std::make_shared<FakePeer>();
        // Registering with the mark delivers any copy made since at once, without advancing time;
        // the check after advance(1) shows no poll repeats it.
        r.relay->registerPeer(successor, mark);
        EXPECT_EQ(successor->received, c.toSuccessor);
        r.executor->advance(1);
        EXPECT_EQ(successor->received, c.toSuccessor) << "told once only";
    }
}

TEST(ClipboardRelay, EndsPollingWhenGoneOrPeersGone)
{
    auto executor = std::make_shared<ManualExecutor>();
    auto board = std::make_shared<FakePasteboard>();
    auto peer = std::make_shared<FakePeer>();
    auto relay = ClipboardRelay::create(board, executor, true);
    relay->registerPeer(peer);
    // Dropping the last reference to the relay must cancel its scheduled poll: afterwards nothing
    // is pending and the peer gets no copy.
    relay.reset();
    board->copy("after the relay");
    executor->advance(2);
    EXPECT_TRUE(peer->received.empty());
    EXPECT_EQ(executor->pendingCount(), 0u);

    // A session that went away without leaving is skipped, and its place is
    // free for a new one.
    relay = ClipboardRelay::create(board, executor, true);
    relay->registerPeer(peer);
    // The peer is destroyed without unregistering; the next poll finds no live session, reads
    // nothing and stops polling.
    peer.reset();
    const int reads = board->reads();
    board->copy("nobody");
    executor->advance(1);
    // With no session left to tell, the clipboard is not read and polling
    // ends.
    EXPECT_EQ(board->reads(), reads);
    EXPECT_EQ(executor->pendingCount(), 0u);
    auto next = std::make_shared<FakePeer>();
    // The relay still takes a new session after that, restarts polling and sends it the next copy.
    relay->registerPeer(next);
    board->copy("next");
    executor->advance(0.5);
    EXPECT_EQ(next->received, Texts{"next"});
}

TEST(ClipboardRelay, Utf16Length)
{
    EXPECT_EQ(ClipboardRelay::utf16Length(""), 0u);
    EXPECT_EQ(ClipboardRelay::utf16Length("abc"), 3u);
    EXPECT_EQ(ClipboardRelay::utf16Length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
    // A four-byte UTF-8 character counts as a surrogate pair, two units, so the emoji and z make
    // 3.
    EXPECT_EQ(ClipboardRelay::utf16Length("\xF0\x9F\x98\x80z"), 3u);     // 😀 z
    // For 50 units and a second argument of 10 the expected result is 11, one past that argument,
    // not 50.
    EXPECT_EQ(ClipboardRelay::utf16Length(std::string(50, 'a'), 10), 11u);
}

}  // namespace
}  // namespace kit
