/*
 * Tests the texts and timing around a session's end and its statistics line. SessionTexts::stats
 * is checked against fixed figures, and again under a German locale to show that numbers keep a
 * decimal point. The once-a-second ticker is driven by the manual clock, and observers see each
 * change of the text once. The remaining tests cover when a chain of cut-short sessions gives up,
 * how errors map to close reasons and lost flags, what a successor carries over, and how canUse
 * treats folders.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Viewer/SessionTexts.hpp"

#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::SessionRig;

TEST(RemoteSessionTickerTest, StatsText)
{
    struct Case
    {
        const char* name;
        // By the expected texts, the figures are bytes, frames and latency in milliseconds, and a
        // negative latency shows as a dash.
        SessionCounters::Snapshot figures;
        double seconds;
        int width;
        int height;
        std::string method;
        std::string text;
    };
    // Worked numbers: 400,000 bytes in 1 s is 3.2 Mbit/s. 5 frames in 2 s is 2.5, shown as 3. A
    // 0.05 s tick is counted as 0.1 s, so 12,500 bytes give 1.0 Mbit/s and 1 frame gives 10 fps.
    // 25,000,000 bytes in 3 s give 66.7 Mbit/s. A zero width leaves out the size, and an empty
    // method leaves out the method.
    const Case cases[] = {
        {"before any frame", {0, 0, -1}, 1.0, 0, 0, "", "0 fps \u00b7 0.0 Mbit/s \u00b7 \u2013 ms"},
        {"full line",
         {400'000, 24, 12.4},
         1.0,
         1920,
         1080,
         "M",
         "24 fps \u00b7 3.2 Mbit/s \u00b7 12 ms \u00b7 1920\u00d71080 M"},
        {"no method",
         {0, 0, 30},
         1.0,
         800,
         600,
         "",
         "0 fps \u00b7 0.0 Mbit/s \u00b7 30 ms \u00b7 800\u00d7600"},
        {"under a millisecond", {0, 0, 0.4}, 1.0, 0, 0, "", "0 fps \u00b7 0.0 Mbit/s \u00b7 <1 ms"},
        {"exactly one millisecond",
         {0, 0, 1.0},
         1.0,
         0,
         0,
         "",
         "0 fps \u00b7 0.0 Mbit/s \u00b7 1 ms"},
        {"halves round away from zero",
         {0, 5, 12.5},
         2.0,
         0,
         0,
         "",
         "3 fps \u00b7 0.0 Mbit/s \u00b7 13 ms"},
        {"a quick tick divides by 0.1 s",
         {12'500, 1, -1},
         0.05,
         0,
         0,
         "",
         "10 fps \u00b7 1.0 Mbit/s \u00b7 \u2013 ms"},
        {"a slow tick",
         {25'000'000, 90, -1},
         3.0,
         0,
         0,
         "",
         "30 fps \u00b7 66.7 Mbit/s \u00b7 \u2013 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionTexts::stats(c.figures, c.seconds, c.width, c.height, c.method), c.text);
    }
}

// Builds the German locale into a temporary folder when the system has none
// compiled, so the test does not depend on the machine's locale packages.
bool useGermanLocale(const test::TempDir& folder)
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        return true;
    }
    // The locale is compiled into the test's own temporary folder, so nothing outside it is
    // written.
    const std::string target = (folder / "de_DE.UTF-8").string();
    const std::string command =
        "/usr/bin/localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    // A nonzero status means localedef is missing or failed, and the caller then skips the test.
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(RemoteSessionTickerTest, NumbersIgnoreTheCLocale)
{
    test::TempDir folder;
    if (!useGermanLocale(folder)) {
        GTEST_SKIP() << "no German locale can be had on this machine";
    }
    char printed[16];
    // Printed through the C library, this shows which decimal sign the locale in force uses.
    std::snprintf(printed, sizeof printed, "%.1f", 3.2);
    const std::string viaLocale = printed;
    const std::string text = SessionTexts::stats({400'000, 24, 12.4}, 1.0, 1920, 1080, "M");
    // The C locale and the default locale path come back as soon as both texts are captured, so
    // later tests do not run under German.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(viaLocale, "3,2");  // the locale really was in force
    EXPECT_EQ(text, "24 fps \u00b7 3.2 Mbit/s \u00b7 12 ms \u00b7 1920\u00d71080 M");
}

TEST(RemoteSessionTickerTest, TicksEverySecondOnTheMainThread)
{
    SessionRig rig;
    rig.session->start();
    // Until the first tick the text stays empty; one second on the manual clock makes the first
    // tick show zeros with no size.
    EXPECT_EQ(rig.session->statsText().get(), "");
    rig.executor->advance(1.0);
    EXPECT_EQ(rig.session->statsText().get(), "0 fps \u00b7 0.0 Mbit/s \u00b7 \u2013 ms");

    rig.link.host->send(test::screenOf(1, 0, "Grab"));
    rig.link.host->send(test::solidFrame(1, 64, 32));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() == 1; }));
    std::vector<std::string> seen;
    auto subscription =
        rig.session->statsText().subscribe([&](const std::string& text) { seen.push_back(text); });
    // After the first tick counts the frame, the second finds nothing new; the third repeats the
    // second's text, so it brings no third notification.
    rig.executor->advance(1.0);
    rig.executor->advance(1.0);
    rig.executor->advance(1.0);
    // The bytes of the screen and the frame fall in one second; observers
    // hear only of changes.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].starts_with("1 fps \u00b7 0.0 Mbit/s")) << seen[0];
    EXPECT_TRUE(seen[0].ends_with(" ms \u00b7 64\u00d732 Grab")) << seen[0];
    EXPECT_EQ(seen[1], "0 fps \u00b7 0.0 Mbit/s \u00b7 \u2013 ms \u00b7 64\u00d732 Grab");

    rig.session->close();
    // Closing clears the text, which is the third notification, and no tick follows it even five
    // seconds later.
    EXPECT_EQ(rig.session->statsText().get(), "");
    rig.executor->advance(5.0);
    EXPECT_EQ(seen.size(), 3u);  // cleared once, and no tick after the close
}

TEST(RemoteSessionTickerTest, CutShortEndingsInARow)
{
    // Each session of a chain is a successor of the one before, over a fresh
    // connection; `lived` is how long it ran, `frame` whether it showed one.
    struct Step
    {
        double lived;
        bool frame;
        // Whether this step is expected to give up with the repeated-breakage text instead of the
        // plain lost-connection text.
        bool givesUp;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // These cases show the rule: a third quick ending in a row gives up when its session lived
    // under a minute, and so does a second ending without any frame, unless that session lived
    // over a minute.
    const Case cases[] = {
        {"third within a minute", {{1, true, false}, {1, true, false}, {59, true, true}}},
        {"third after a minute", {{1, true, false}, {1, true, false}, {61, true, false}}},
        {"second without a picture", {{1, true, false}, {2, false, true}}},
        {"second after a minute", {{1, true, false}, {61, false, false}}},
    };
    const std::string givenUp =
        "The connection to Studio kept breaking off in the middle of a message. Connect to it "
        "from the computer list.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        std::shared_ptr<RemoteSession> session = rig.session;
        // Each fresh pair is kept alive for the whole case, since the earlier sessions of the
        // chain still hold their viewer ends.
        std::vector<std::unique_ptr<test::SealedPair>> links;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            Connection* host = rig.link.host.get();
            if (i > 0) {
                links.push_back(std::make_unique<test::SealedPair>());
                session =
                    session->successor(SessionRig::viewerSession(*links.back()), Quality::balanced);
                host = links.back()->host.get();
            }
            session->start();
            if (step.frame) {
                host->send(test::solidFrame(1, 8, 8));
                ASSERT_TRUE(rig.pumpUntil([&] { return session->framesShown().get() == 1; }));
            }
            rig.executor->advance(step.lived);
            session->finish("The connection was lost.", true, true);
            EXPECT_EQ(session->state().get().reason,
                      step.givesUp ? givenUp : "The connection was lost.");
            // A session that gave up is not reported as lost, so wasLost is exactly the opposite
            // of givesUp.
            EXPECT_EQ(session->wasLost().get(), !step.givesUp);
            EXPECT_TRUE(session->waitForTasks(test::kWaitBudget));
        }
    }
}

TEST(RemoteSessionTickerTest, EndingTextsAndReconnects)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        std::string reason;
        bool lost;
    };
    // Closed, input/output and cut-short errors share the plain lost-connection text. Time-outs
    // and slowness keep their own description but still count as a lost link. A protocol violation
    // and foreign exceptions are not lost links, and a foreign one gives its what() text.
    const Case cases[] = {
        {"closed", [] { throw TollivaneError::closed("bye"); }, SessionTexts::kConnectionLost,
         true},
        {"input and output", [] { throw TollivaneError::io("recv", 104); },
         SessionTexts::kConnectionLost, true},
        {"cut short", [] { throw TollivaneError::cutShort(); }, SessionTexts::kConnectionLost,
         true},
        {"time-out", [] { throw TollivaneError::timeout(); },
         TollivaneError::timeout().description(), true},
        {"too slow", [] { throw TollivaneError::tooSlow(); },
         TollivaneError::tooSlow().description(), true},
        {"protocol", [] { throw TollivaneError::protocolViolation("message too large"); },
         TollivaneError::protocolViolation("message too large").description(), false},
        {"other", [] { throw std::runtime_error("odd"); }, "odd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Thrown and caught, so each error reaches the functions under test through a
            // std::exception reference.
            c.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(SessionTexts::closeReason(error), c.reason);
            EXPECT_EQ(SessionTexts::isLostLink(error), c.lost);
        }
    }
}

TEST(RemoteSessionTickerTest, SuccessorContinuesTheSession)
{
    SessionRig rig(Quality::best, 1);
    rig.session->setViewOnly(true);
    rig.session->start();
    rig.session->finish("The connection was lost.", true, false);
    test::SealedPair next;
    // The successor comes from a session that has already finished, and still takes its view-only
    // flag, display and host name; only the quality is the new one.
    auto successor = rig.session->successor(SessionRig::viewerSession(next), Quality::speed);
    EXPECT_TRUE(successor->viewOnly());
    EXPECT_EQ(successor->shownDisplay(), 1);
    EXPECT_TRUE(successor->displayPending().get());
    EXPECT_EQ(successor->quality().get(), Quality::speed);
    EXPECT_EQ(successor->hostName(), "Studio");
    EXPECT_TRUE(successor->state().get().connected);
    // Not started: nothing went out yet.
    successor->refresh();
    EXPECT_EQ(SessionRig::nextFrom(*next.host), RawMessage::of(RequestKeyframe{}));
    successor->close();
}

TEST(RemoteSessionTickerTest, CanUseMakesAndReadsTheFolder)
{
    test::TempDir folder;
    // canUse creates missing parent folders, so a three-level path that did not exist succeeds.
    EXPECT_TRUE(RemoteSession::canUse(folder / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/c"));
    {
        std::ofstream(folder / "file") << "x";
    }
    // A path through a regular file or naming a file fails, since no folder can exist there.
    EXPECT_FALSE(RemoteSession::canUse(folder / "file/inside"));
    EXPECT_FALSE(RemoteSession::canUse(folder / "file"));
}

}  // namespace
}  // namespace kit
