/*
 * Drives a RemoteSession's receive loop with real traffic from the host end of a socket pair:
 * frames are acknowledged, painted and counted, keyframes are requested after failed rects, bad or
 * oversized input ends the session with a reason, harmless oddities are ignored, and notices,
 * pongs, refused file requests and clipboard text reach the session's observable values. Most
 * tests send from rig.link.host and then pump the rig's executor until a value changes, because
 * the session publishes results on that executor. The clipboard tests build their sessions by hand
 * so that they can share one ClipboardRelay and a FakePasteboard.
 */
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Viewer/SessionTexts.hpp"

#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::SessionRig;
using test::solidFrame;

// The picture of a buffer, rows tightly packed.
Bytes copyOf(const PixelSurface& surface)
{
    // ReadAccess holds the surface for reading while its rows are copied.
    PixelSurface::ReadAccess access(surface);
    // Four bytes per pixel. bytesPerRow may be wider than that, so each row is copied on its own
    // and any padding dropped; a 640×360 surface gives 2560-byte rows and 921,600 bytes in all.
    const std::size_t row = std::size_t(surface.width()) * 4;
    Bytes pixels(row * std::size_t(surface.height()));
    for (std::size_t y = 0; y < std::size_t(surface.height()); ++y) {
        std::memcpy(pixels.data() + y * row, access.data() + y * access.bytesPerRow(), row);
    }
    return pixels;
}

// A PNG header of the given size: signature, IHDR length and type, width and
// height, then padding to 33 bytes.
Bytes pngHeader(std::uint32_t width, std::uint32_t height)
{
    // The eight-byte PNG signature, then the IHDR chunk's length of 13 and its type.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t side : {width, height}) {
        // Width, then height, each big-endian: 257 becomes 0, 0, 1, 1.
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<std::uint8_t>(side >> shift));
        }
    }
    // 33 bytes span the signature, length, type, the 13 IHDR data bytes and the 4-byte CRC;
    // everything after the height, the CRC included, is left zero.
    png.resize(33, 0);
    return png;
}

TEST(RemoteSessionLoopTest, ShowsTheTestHostAndAcknowledgesItsFrame)
{
    SessionRig rig(qualityFrom(7));
    // hostSaw is filled on the host thread and read on the test thread, so both sides lock mutex.
    std::mutex mutex;
    std::vector<RawMessage> hostSaw;
    // TestHostSession::run plays the host on its own thread; the stop token lets the jthread end
    // it if the test leaves early.
    std::jthread host([&](std::stop_token stop) {
        TestHostSession::run(
            rig.link.host,
            [&](const RawMessage& message) {
                std::lock_guard lock(mutex);
                hostSaw.push_back(message);
            },
            stop);
    });
    std::vector<Bytes> pictures;
    // The callback gets the front surface, still marked in use, and the changed rects; the pixels
    // are copied into plain bytes for comparison with TestHostSession::picture().
    rig.session->setOnPicture([&](const std::shared_ptr<PixelSurface>& surface,
                                  const std::vector<FrameSurface::Rect>& changed) {
        EXPECT_TRUE(surface->isInUse());
        EXPECT_EQ(changed, (std::vector<FrameSurface::Rect>{{0, 0, 640, 360}, {0, 0, 64, 64}}));
        pictures.push_back(copyOf(*surface));
    });

    rig.session->start();
    // framesShown counts frames handed on to the picture callback on the main thread.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() == 1; }));
    ASSERT_TRUE(rig.session->screen().get());
    EXPECT_EQ(rig.session->screen().get()->method, "Test");
    EXPECT_EQ(rig.session->cursor().get(), CursorShape::Shape(CursorShape::DefaultArrow{0, 0}));
    EXPECT_EQ(rig.session->pictureWidth().get(), 640);
    EXPECT_EQ(rig.session->pictureHeight().get(), 360);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], TestHostSession::picture());
    EXPECT_EQ(rig.session->encodingsSeen(), (std::set<std::uint8_t>{2, 3}));

    // The host hears the quality first (7 clamped to 3) and then the ack.
    const auto acked = [&] {
        std::lock_guard lock(mutex);
        return std::find(hostSaw.begin(), hostSaw.end(), RawMessage::of(FrameAck{1})) !=
               hostSaw.end();
    };
    ASSERT_TRUE(rig.pumpUntil(acked));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(hostSaw.front(), RawMessage::of(SetQuality{3}));
    }

    // After one second of executor time the stats line reports the single frame as 1 fps, and ends
    // with the picture size and the screen's method.
    rig.executor->advance(1.0);
    const std::string stats = rig.session->statsText().get();
    EXPECT_EQ(stats.rfind("1 fps \u00b7 0.0 Mbit/s \u00b7 ", 0), 0u) << stats;
    EXPECT_TRUE(stats.ends_with(" ms \u00b7 640\u00d7360 Test")) << stats;

    // Closing the session ends the host thread's session, so join returns and the host end reports
    // closed.
    rig.session->close();
    host.join();
    EXPECT_TRUE(rig.link.host->isClosed());
}

TEST(RemoteSessionLoopTest, AcknowledgesEachFrameBeforeHandingItOnAndKeepsTheirOrder)
{
    SessionRig rig;
    std::vector<std::uint8_t> blues;
    rig.session->setOnPicture(
        [&](const std::shared_ptr<PixelSurface>& surface, const std::vector<FrameSurface::Rect>&) {
            blues.push_back(copyOf(*surface)[0]);
        });
    rig.session->start();
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{1}));

    for (std::uint32_t seq = 1; seq <= 6; ++seq) {
        SCOPED_TRACE(seq);
        // Each frame is a 32×16 solid colour of seq × 10, so the first byte of each picture
        // identifies its frame.
        rig.link.host->send(solidFrame(seq, 32, 16, static_cast<std::uint8_t>(seq * 10)));
        // Nothing pumps the main thread here, so the picture cannot have been
        // handed on when the ack arrives.
        EXPECT_EQ(rig.fromViewer(), RawMessage::of(FrameAck{seq}));
        EXPECT_EQ(rig.session->framesShown().get(), seq - 1);
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() == seq; }));
    }
    // Pictures reached the callback in send order, 10 through 60.
    EXPECT_EQ(blues, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
    // The view holds the newest front buffer only.
    EXPECT_TRUE(rig.session->currentSurface()->isInUse());
}

TEST(RemoteSessionLoopTest, FailedRectsAskForAKeyframeAtMostOnceASecond)
{
    SessionRig rig;
    rig.session->start();
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{1}));
    // A valid solid frame plus a 16×16 lossless rect whose three payload bytes fail to decode.
    Frame broken = solidFrame(0, 32, 32);
    broken.rects.push_back(FrameRect{0, 0, 16, 16, proto::kEncLossless, {0xFF, 0xFF, 0xFF}});

    // Each step advances the clock before sending the broken frame; measured from the first
    // request the times are 0, 0.5, 1.0 and 1.2 s, so only the first and third frames ask for a
    // keyframe.
    const std::vector<std::pair<double, bool>> steps = {
        {0, true}, {0.5, false}, {0.5, true}, {0.2, false}};
    for (std::uint32_t seq = 1; seq <= steps.size(); ++seq) {
        const auto& [advance, asks] = steps[seq - 1];
        SCOPED_TRACE(seq);
        rig.executor->advance(advance);
        broken.seq = seq;
        rig.link.host->send(broken);
        EXPECT_EQ(rig.fromViewer(), RawMessage::of(FrameAck{seq}));
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() == seq; }));
        if (asks) {
            EXPECT_EQ(rig.fromViewer(), RawMessage::of(RequestKeyframe{}));
        }
    }
    // The painted rect still shows; the failed one left no encoding behind.
    EXPECT_EQ(rig.session->encodingsSeen(), std::set<std::uint8_t>{proto::kEncSolid});
    // The next message after the last ack is this SetQuality, which shows that no extra
    // RequestKeyframe was queued and that the session still accepts commands.
    rig.session->setQuality(Quality::speed);
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{0}));
}

TEST(RemoteSessionLoopTest, EveryMessageCountsItsBytes)
{
    SessionRig rig;
    rig.session->start();
    // 249,999 bytes are 1,999,992 bits; with the notice and the message headers the second's total
    // rounds to 2.0 Mbit/s.
    rig.link.host->send(Ping{Bytes(249'999, 7)});  // a viewer's type, otherwise ignored
    rig.link.host->send(Notice{"x"});
    // The notice is sent after the ping, so once it is seen both messages have been counted.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->notice().get().has_value(); }));
    rig.executor->advance(1.0);
    // No pong has arrived, so the round-trip field shows a dash.
    EXPECT_EQ(rig.session->statsText().get(), "0 fps \u00b7 2.0 Mbit/s \u00b7 \u2013 ms");
}

TEST(RemoteSessionLoopTest, EndingsOfTheSession)
{
    struct Case
    {
        const char* name;
        std::function<void(SessionRig&)> script;
        std::string reason;
        bool lost;
    };
    const auto sendRaw = [](SessionRig& rig, MessageType type, Bytes payload) {
        rig.link.host->send(codeOf(type), std::move(payload));
    };
    // Each case names the expected reason and whether the ending counts as lost. A goodbye with
    // its own reason is trimmed and stripped of control characters and is not lost; a goodbye
    // carrying the host-quit text, a closed peer and a header cut short are all lost.
    const Case cases[] = {
        {"screen one row too tall",
         [](SessionRig& rig) {
             // 16384×8192 is accepted in the test below; one more row makes the screen invalid.
             rig.link.host->send(ScreenInfo{0, 16384, 8193, "M", {}});
         },
         SessionTexts::kInvalidResponse, false},
        {"screen width 0",
         [](SessionRig& rig) {
             rig.link.host->send(ScreenInfo{0, 0, 600, "M", {}});
         },
         SessionTexts::kInvalidResponse, false},
        {"truncated screen",
         [&](SessionRig& rig) {
             // Two bytes are too short to be a screen message.
             sendRaw(rig, MessageType::screenInfo, {1, 2});
         },
         SessionTexts::kInvalidResponse, false},
        {"frame one row too tall",
         [](SessionRig& rig) {
             rig.link.host->send(Frame{1, 16384, 8193, {}});
         },
         SessionTexts::kInvalidResponse, false},
        {"frame width 0",
         [](SessionRig& rig) {
             rig.link.host->send(Frame{1, 0, 10, {}});
         },
         SessionTexts::kInvalidResponse, false},
        {"corrupt frame",
         [&](SessionRig& rig) {
             sendRaw(rig, MessageType::frame, {1, 2, 3});
         },
         SessionTexts::kInvalidResponse, false},
        {"implausible rect area",
         [](SessionRig& rig) {
             Frame frame = solidFrame(1, 16, 16);
             // 17 copies of the first rect in a 16×16 frame make its rect area implausible, so the
             // frame is rejected.
             frame.rects.resize(17, frame.rects[0]);
             rig.link.host->send(frame);
         },
         SessionTexts::kInvalidResponse, false},
        {"21st size change within 10 s",
         [](SessionRig& rig) {
             for (std::uint16_t i = 0; i < 21; ++i) {
                 // 21 frames whose widths alternate between 8 and 9, sent with no clock advance,
                 // exceed the size changes the session allows.
                 rig.link.host->send(Frame{i, static_cast<std::uint16_t>(8 + i % 2), 8, {}});
             }
         },
         SessionTexts::kSizeChangedTooOften, false},
        {"host closed Tollivane",
         [](SessionRig& rig) { rig.link.host->send(Goodbye{SessionTexts::kHostQuit}); },
         SessionTexts::kHostQuit, true},
        {"goodbye with a reason",
         [](SessionRig& rig) { rig.link.host->send(Goodbye{"  Going\x01 for maintenance "}); },
         "Going for maintenance", false},
        {"peer gone", [](SessionRig& rig) { rig.link.host->close(); },
         SessionTexts::kConnectionLost, true},
        {"cut short in a header",
         [](SessionRig& rig) {
             // A few bytes of a header, then a shutdown of the write side, so the viewer reads end
             // of stream part way through a header.
             const std::uint8_t half[] = {4, 0x10, 0};
             test::LoopbackPair::writeAll(rig.link.hostFd(), half);
             ::shutdown(rig.link.hostFd(), SHUT_WR);
         },
         SessionTexts::kConnectionLost, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.session->start();
        c.script(rig);
        // Every ending must close the session, leave no running tasks and clear the stats line.
        ASSERT_TRUE(rig.pumpUntilClosed());
        EXPECT_EQ(rig.session->state().get().reason, c.reason);
        EXPECT_EQ(rig.session->wasLost().get(), c.lost);
        EXPECT_TRUE(rig.session->waitForTasks(test::kWaitBudget));
        EXPECT_EQ(rig.session->statsText().get(), "");
    }
}

TEST(RemoteSessionLoopTest, MessagesThatLeaveTheSessionGoingOn)
{
    // The image a valid cursor message yields: hot spot 3, 4 and a 32×256 PNG header.
    const CursorShape::Shape image = CursorShape::Image{3, 4, pngHeader(32, 256)};
    struct Case
    {
        const char* name;
        std::vector<RawMessage> messages;
        CursorShape::Shape cursor;
    };
    const auto raw = [](MessageType type, Bytes payload) {
        return RawMessage{codeOf(type), std::move(payload)};
    };
    // Cursor payloads are built as two little-endian 16-bit hot spot values followed by the PNG
    // bytes.
    Bytes wide = {1, 0, 2, 0};
    // 257 pixels wide is refused, while the 256-pixel height in picture is accepted.
    const Bytes tooWide = pngHeader(257, 16);
    wide.insert(wide.end(), tooWide.begin(), tooWide.end());
    Bytes picture = {3, 0, 4, 0};
    const Bytes png = pngHeader(32, 256);
    picture.insert(picture.end(), png.begin(), png.end());

    // Rows whose messages are ignored or refused keep the default arrow; in the cursor image row,
    // the short and the too wide image after a valid one leave the valid image shown.
    const Case cases[] = {
        {"largest legal screen",
         {RawMessage::of(ScreenInfo{0, 16384, 8192, "M", {}})},
         CursorShape::DefaultArrow{}},
        {"empty goodbye",
         {RawMessage::of(Goodbye{""}), RawMessage::of(Goodbye{"\x01\x02"})},
         CursorShape::DefaultArrow{}},
        {"viewer's own types and unknown codes",
         {RawMessage::of(Key{0x41, 0x1E, false, false}), RawMessage::of(Ping{Bytes(8, 1)}),
          raw(MessageType::hello, {}), RawMessage{99, {1, 2, 3}}, RawMessage{0, {}}},
         CursorShape::DefaultArrow{}},
        {"hidden cursor", {raw(MessageType::cursorShape, {})}, CursorShape::Hidden{}},
        {"cursor image, then a short and a too wide one",
         {raw(MessageType::cursorShape, picture), raw(MessageType::cursorShape, {1, 2, 3}),
          raw(MessageType::cursorShape, wide)},
         image},
        {"arrow with a hot spot",
         {raw(MessageType::cursorShape, {5, 0, 6, 0})},
         CursorShape::DefaultArrow{5, 6}},
        {"short pong and bad clipboards",
         {raw(MessageType::pong, {1, 2, 3}), raw(MessageType::clipboard, {}),
          raw(MessageType::clipboard, {0xC3, 0x28})},
         CursorShape::DefaultArrow{}},
        {"notice of control characters",
         {RawMessage::of(Notice{"\x01\x02\t"})},
         CursorShape::DefaultArrow{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.session->start();
        for (const RawMessage& message : c.messages) {
            rig.link.host->send(message.type, message.payload);
        }
        // This marker goes last; messages are handled in order, so once it is seen every earlier
        // message has been processed.
        rig.link.host->send(ScreenInfo{0, 320, 200, "Marker", {}});
        ASSERT_TRUE(rig.pumpUntil([&] {
            const auto& screen = rig.session->screen().get();
            return screen && screen->method == "Marker";
        }));
        // None of these messages ended the session or raised a notice; empty or control-only
        // goodbyes and notices count as nothing.
        EXPECT_TRUE(rig.session->state().get().connected);
        EXPECT_EQ(rig.session->cursor().get(), c.cursor);
        EXPECT_EQ(rig.session->notice().get(), std::nullopt);
    }
}

TEST(RemoteSessionLoopTest, NoticeAndRoundTripReachTheSession)
{
    SessionRig rig;
    rig.session->start();
    // The pong's payload holds a time 12 ms before now, so after the next stats tick the line ends
    // with 12 ms.
    rig.link.host->send(Pong{SessionKeepalive::payloadAt(rig.executor->clock().now() - 0.012)});
    rig.link.host->send(Notice{std::string(1200, 'n')});
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->notice().get().has_value(); }));
    // A 1200-character notice is cut to 300 characters.
    EXPECT_EQ(rig.session->notice().get(), std::string(300, 'n'));
    rig.executor->advance(1.0);
    EXPECT_TRUE(rig.session->statsText().get().ends_with(" \u00b7 12 ms"))
        << rig.session->statsText().get();
    // By ten seconds of executor time after it arrived, the notice has been cleared.
    rig.executor->advance(9.0);
    EXPECT_EQ(rig.session->notice().get(), std::nullopt);
}

TEST(RemoteSessionLoopTest, RefusedFileRequestsShowTheHostsReason)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        std::string shown;
    };
    // Payloads start with file id 0 as four bytes, optionally followed by a reason. A given reason
    // loses its newline and edge spaces, an empty one shows Unknown, and a malformed one gets the
    // same fallback as none.
    const Case cases[] = {
        {"no reason", {0, 0, 0, 0}, "The other computer did not send any files."},
        {"a reason", payloadOf(FileCancel{0, " No files\nchosen "}), "No fileschosen"},
        {"an empty reason", payloadOf(FileCancel{0, ""}), "Unknown"},
        {"a malformed reason", {0, 0, 0, 0, 5, 'a'}, "The other computer did not send any files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.session->start();
        // open makes the request window wait for an answer, so the fileCancel is read as the
        // host's refusal, after which no request is left unanswered.
        rig.session->fileRequest()->open();
        rig.link.host->send(codeOf(MessageType::fileCancel), c.payload);
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->transfer().get().has_value(); }));
        EXPECT_EQ(rig.session->transfer().get()->text, c.shown);
        EXPECT_TRUE(rig.session->transfer().get()->isError);
        EXPECT_EQ(rig.session->fileRequest()->unanswered(), 0);
    }
}

TEST(RemoteSessionLoopTest, RemoteTextGoesToTheClipboard)
{
    auto pasteboard = std::make_shared<test::FakePasteboard>();
    auto executor = std::make_shared<test::ManualExecutor>(std::make_shared<ManualClock>(1000));
    auto relay = ClipboardRelay::create(pasteboard, executor, true);
    test::SealedPair link;
    test::TempDir folder;
    // Besides the link and the preset, create takes no display to restore, the relay, the receive
    // folder and an environment of executor, clock and thread pool.
    auto session = RemoteSession::create(SessionRig::viewerSession(link), Quality::balanced,
                                         std::nullopt, relay, folder.path(),
                                         {executor, executor->sharedClock(), &SessionRig::pool()});
    session->start();
    // start registers the session with the relay as a peer; close removes it again.
    EXPECT_TRUE(relay->hasPeers());
    link.host->send(Clipboard{"Grüße"});
    // The pasteboard is written on the executor, so the executor is run until the text shows up.
    ASSERT_TRUE(
        executor->runUntil([&] { return pasteboard->text() == "Grüße"; }, test::kWaitBudget));

    session->close();
    EXPECT_FALSE(relay->hasPeers());
    EXPECT_TRUE(session->waitForTasks(test::kWaitBudget));
}

// While a session is view-only nothing copied here reaches its host, whether
// it looked at the clipboard itself or another session brought the text; the
// other sessions still get what it found. Text from the host still arrives.
TEST(RemoteSessionLoopTest, AViewOnlySessionSendsNoCopiedText)
{
    auto pasteboard = std::make_shared<test::FakePasteboard>();
    auto executor = std::make_shared<test::ManualExecutor>(std::make_shared<ManualClock>(1000));
    auto relay = ClipboardRelay::create(pasteboard, executor, true);
    test::SealedPair watched;
    test::SealedPair other;
    test::TempDir folder;
    const RemoteSession::Environment environment{executor, executor->sharedClock(),
                                                 &SessionRig::pool()};
    auto session = RemoteSession::create(SessionRig::viewerSession(watched), Quality::balanced,
                                         std::nullopt, relay, folder.path(), environment);
    auto second = RemoteSession::create(SessionRig::viewerSession(other), Quality::balanced,
                                        std::nullopt, relay, folder.path(), environment);
    session->start();
    second->start();
    EXPECT_EQ(SessionRig::nextFrom(*watched.host).type, codeOf(MessageType::setQuality));
    // Only the watched session is view-only; second still sends copied text to its own host.
    session->setViewOnly(true);

    pasteboard->copy("copied here");
    // The watched session finds the copied text and hands it to the relay, which forwards it to
    // the other session's host but not to its own.
    session->checkClipboard();
    // The other host's first message is its start-up SetQuality, so the clipboard text must follow
    // directly.
    EXPECT_EQ(SessionRig::nextFrom(*other.host).type, codeOf(MessageType::setQuality));
    EXPECT_EQ(SessionRig::nextFrom(*other.host), RawMessage::of(Clipboard{"copied here"}));
    // Text that the other host sends lands on the pasteboard, and the view-only session must not
    // pass it on to its host either.
    other.host->send(Clipboard{"from the other host"});
    ASSERT_TRUE(executor->runUntil([&] { return pasteboard->text() == "from the other host"; },
                                   test::kWaitBudget));

    watched.host->send(Clipboard{"from the host"});
    ASSERT_TRUE(executor->runUntil([&] { return pasteboard->text() == "from the host"; },
                                   test::kWaitBudget));

    // The next message the host sees is this one, not copied text.
    session->refresh();
    EXPECT_EQ(SessionRig::nextFrom(*watched.host), RawMessage::of(RequestKeyframe{}));

    // Both sessions are closed and drained before the shared executor and relay go out of scope.
    session->close();
    second->close();
    EXPECT_TRUE(session->waitForTasks(test::kWaitBudget));
    EXPECT_TRUE(second->waitForTasks(test::kWaitBudget));
}

}  // namespace
}  // namespace kit
