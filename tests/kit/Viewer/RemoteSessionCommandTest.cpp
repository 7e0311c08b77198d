/*
 * Checks what a RemoteSession sends to its host for each viewer command, and how view-only mode,
 * the quality preset, display choice, file requests and outgoing file transfers gate or shape
 * those messages. Each test builds a fresh SessionRig, drives the session, and reads the viewer's
 * outgoing messages in order with fromViewer. sentBeforeMarker ends a step by asking for preset 2
 * and collecting everything sent before that SetQuality arrives, so an empty result shows that a
 * command sent nothing at all. Display and file tests pump the rig until the receive loop has
 * applied the host's ScreenInfo, or the folder check has finished, before they read any state.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Viewer/Touch/PointerAction.hpp"

#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"

namespace kit {
namespace {

using test::SessionRig;

// What the viewer sends up to the next SetQuality(2), which the tests use as
// a marker since no command under test asks for preset 2.
std::vector<RawMessage> sentBeforeMarker(SessionRig& rig)
{
    // Quality::best goes out as SetQuality{2}. setQuality is sent in view-only mode too and even
    // when the preset is unchanged, so the marker always arrives after whatever the command under
    // test queued.
    rig.session->setQuality(Quality::best);
    std::vector<RawMessage> sent;
    // Messages are read in send order, so the command must run before this helper is called;
    // anything it sends afterwards is not collected.
    for (RawMessage message = rig.fromViewer(); message != RawMessage::of(SetQuality{2});
         message = rig.fromViewer()) {
        sent.push_back(message);
    }
    return sent;
}

// One row of the command matrix: name labels the failure trace, run drives the session, sends
// lists the exact messages expected in order, and gatedByViewOnly says whether view-only mode must
// drop every one of them.
struct Command
{
    const char* name;
    std::function<void(RemoteSession&)> run;
    std::vector<RawMessage> sends;
    bool gatedByViewOnly;
};

// Rows with gatedByViewOnly false (display choice, quality and refresh) must still reach the host
// while the session is view-only; all input, lock and clipboard rows must not.
std::vector<Command> commands()
{
    // The two keys differ only in the third field, which becomes the final payload byte, 0 here
    // and 1 for the release. Both codes go out as little-endian 16-bit values, so 0x41 becomes
    // 0x41, 0 and 0x1E becomes 0x1E, 0.
    const Key down{0x41, 0x1E, false, false};
    const Key up{0x41, 0x1E, true, false};
    // Worked payloads in the rows below: mouseButton(2, true, 1, 0x0100) gives {2, 1, 1, 0, 0, 1},
    // button, pressed flag, then x and y low byte first; selectDisplay(-1) gives four 0xFF bytes,
    // a 32-bit -1; clipboard text goes out as its raw UTF-8 bytes with no terminator; qualityFrom
    // clamps to 0..3, so 7 sends what preset 3 sends and -2 what preset 0 sends.
    return {
        {"keys and release-all",
         [=](RemoteSession& s) {
             // All three outputs travel in a single send call and must arrive in the order given;
             // ReleaseAll carries an empty payload.
             s.send({KeyOutput(down), KeyOutput(up), KeyOutput(ReleaseAll{})});
         },
         {RawMessage{24, {0x41, 0, 0x1E, 0, 0}}, RawMessage{24, {0x41, 0, 0x1E, 0, 1}},
          RawMessage{30, {}}},
         true},
        {"no keys", [](RemoteSession& s) { s.send({}); }, {}, true},
        {"pointer move",
         [](RemoteSession& s) { s.mouseMove(0x1234, 0xFFFF); },
         {RawMessage{21, {0x34, 0x12, 0xFF, 0xFF}}},
         true},
        {"button",
         [](RemoteSession& s) { s.mouseButton(2, true, 1, 0x0100); },
         {RawMessage{22, {2, 1, 1, 0, 0, 1}}},
         true},
        {"wheel",
         [](RemoteSession& s) { s.wheel(-120, true, 7, 8); },
         {RawMessage{23, {0x88, 0xFF, 1, 7, 0, 8, 0}}},
         true},
        {"pointer actions",
         [](RemoteSession& s) {
             // A right click at (0x1234, 0xFFFF) expands to a move, a press and a release. The
             // expected bytes show the right button encoded as 1, the pressed flag going 1 then 0,
             // and the coordinates low byte first, as in the pointer move row.
             std::vector<PointerAction> actions =
                 PointerAction::click(PointerAction::kRight, {0x1234, 0xFFFF});
             // The wheel step must yield the same bytes as the wheel row: -120 is 0xFF88, sent as
             // 0x88, 0xFF, then the flag, then 7 and 8 as 16-bit values.
             actions.push_back({MouseWheel{-120, true, 7, 8}});
             s.perform(actions);
         },
         {RawMessage{21, {0x34, 0x12, 0xFF, 0xFF}}, RawMessage{22, {1, 1, 0x34, 0x12, 0xFF, 0xFF}},
          RawMessage{22, {1, 0, 0x34, 0x12, 0xFF, 0xFF}},
          RawMessage{23, {0x88, 0xFF, 1, 7, 0, 8, 0}}},
         true},
        {"no pointer actions", [](RemoteSession& s) { s.perform({}); }, {}, true},
        {"lock screen", [](RemoteSession& s) { s.lockRemote(); }, {RawMessage{32, {}}}, true},
        {"lock state",
         [](RemoteSession& s) { s.sendLockState(LockState{3}); },
         {RawMessage{31, {3}}},
         true},
        {"clipboard text",
         [](RemoteSession& s) { s.sendText("Grüße"); },
         {RawMessage{6, {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e'}}},
         true},
        {"all displays",
         [](RemoteSession& s) { s.selectDisplay(-1); },
         {RawMessage{26, {0xFF, 0xFF, 0xFF, 0xFF}}},
         false},
        {"quality 3",
         [](RemoteSession& s) { s.setQuality(Quality::slowConnection); },
         {RawMessage{27, {0, 3}}},
         false},
        {"quality 7 is 3",
         [](RemoteSession& s) { s.setQuality(qualityFrom(7)); },
         {RawMessage{27, {0, 3}}},
         false},
        {"quality -2 is 0",
         [](RemoteSession& s) { s.setQuality(qualityFrom(-2)); },
         {RawMessage{27, {0}}},
         false},
        {"refresh", [](RemoteSession& s) { s.refresh(); }, {RawMessage{28, {}}}, false},
    };
}

// Every command runs in a new rig for each mode, so no earlier message can leak into the
// comparison; view-only empties the expected list only for the gated rows.
TEST(RemoteSessionCommandTest, PayloadsAndTheViewOnlyMatrix)
{
    for (const bool viewOnly : {false, true}) {
        for (const Command& command : commands()) {
            SCOPED_TRACE(std::string(command.name) + (viewOnly ? ", view-only" : ""));
            SessionRig rig;
            rig.session->setViewOnly(viewOnly);
            command.run(*rig.session);
            const std::vector<RawMessage> none;
            EXPECT_EQ(sentBeforeMarker(rig),
                      viewOnly && command.gatedByViewOnly ? none : command.sends);
        }
    }
}

// Presets outside 0..3 are clamped when the rig is built: -1 starts as 0 and 9 as 3. start must
// send exactly that clamped preset, and quality() must report the same clamped value afterwards.
TEST(RemoteSessionCommandTest, StartSendsTheClampedQualityFirst)
{
    for (const auto& [preset, payload] :
         std::vector<std::pair<int, Bytes>>{{-1, {0}}, {1, {1}}, {3, {0, 3}}, {9, {0, 3}}}) {
        SCOPED_TRACE(preset);
        SessionRig rig(qualityFrom(preset));
        rig.session->start();
        rig.session->start();  // once only
        EXPECT_EQ(rig.fromViewer(), (RawMessage{27, payload}));
        EXPECT_EQ(rig.session->quality().get(), qualityFrom(preset));
        // An empty list here shows that the second start sent nothing before the marker.
        EXPECT_EQ(sentBeforeMarker(rig), std::vector<RawMessage>{});
    }
}

TEST(RemoteSessionCommandTest, TheSessionKnowsTheQualityItAskedFor)
{
    SessionRig rig(Quality::best);
    std::vector<Quality> told;
    // told records changes only: setting slowConnection twice notifies once, while each of the two
    // calls still puts a SetQuality on the wire.
    const auto watch = rig.session->quality().subscribe([&](Quality q) { told.push_back(q); });
    EXPECT_EQ(rig.session->quality().get(), Quality::best) << "the quality start() will send";

    rig.session->setQuality(Quality::speed);
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{0}));
    rig.session->start();
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{0})) << "start sends the current one";

    rig.session->setQuality(Quality::slowConnection);
    rig.session->setQuality(Quality::slowConnection);
    EXPECT_EQ(rig.fromViewer(), (RawMessage{27, {0, 3}}));
    EXPECT_EQ(rig.fromViewer(), (RawMessage{27, {0, 3}})) << "asked again, also when current";
    EXPECT_EQ(told, (std::vector<Quality>{Quality::speed, Quality::slowConnection}));

    // A choice made while the link is down is what the successor starts with.
    rig.session->finish("The connection was lost.", true, false);
    // After finish the preset can still change; quality().get() reads it back for the successor,
    // which must open with SetQuality{1}, the value balanced has here, instead of the earlier
    // slowConnection.
    rig.session->setQuality(Quality::balanced);
    test::SealedPair next;
    const auto successor =
        rig.session->successor(SessionRig::viewerSession(next), rig.session->quality().get());
    successor->start();
    EXPECT_EQ(SessionRig::nextFrom(*next.host), RawMessage::of(SetQuality{1}));
    // The successor has tasks of its own, so it is closed and drained here; waitForTasks must
    // finish within the shared budget.
    successor->close();
    EXPECT_TRUE(successor->waitForTasks(test::kWaitBudget));
}

// Once the session is finished, clipboard text is dropped while key output still goes through the
// connection, so only ReleaseAll may appear before the marker.
TEST(RemoteSessionCommandTest, ClipboardTextNeedsAConnectedSession)
{
    SessionRig rig;
    rig.session->finish("Gone", false, false);
    rig.session->sendText("hello");
    rig.session->send({KeyOutput(ReleaseAll{})});  // the connection still takes it
    EXPECT_EQ(sentBeforeMarker(rig), (std::vector<RawMessage>{RawMessage{30, {}}}));
}

// Displays: the host's screen is set through the receive loop.
class RemoteSessionDisplayTest : public ::testing::Test
{
protected:
    // Brings the session to a known screen: start it, take the initial SetQuality off the wire so
    // later reads see only display traffic, then have the host send info and pump until the
    // receive loop has stored exactly that screen.
    void startWith(const ScreenInfo& info)
    {
        rig->session->start();
        EXPECT_EQ(rig->fromViewer().type, codeOf(MessageType::setQuality));
        rig->link.host->send(info);
        // A failed ASSERT here returns from this helper only; the calling test carries on after
        // it.
        ASSERT_TRUE(rig->pumpUntil([&] { return rig->session->screen().get() == info; }));
    }
    // True while the session waits for a screen that shows the display it last asked for.
    bool pending() { return rig->session->displayPending().get(); }

    std::unique_ptr<SessionRig> rig = std::make_unique<SessionRig>();
};

TEST_F(RemoteSessionDisplayTest, BeforeTheFirstScreen)
{
    // With no screen known yet, choosing a single display sends nothing and starts no wait.
    rig->session->selectDisplay(1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(sentBeforeMarker(*rig), std::vector<RawMessage>{});

    // All displays (-1) is sent even without a screen and starts a wait, and shownDisplay reports
    // the choice at once.
    rig->session->selectDisplay(-1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(rig->session->shownDisplay(), -1);
    EXPECT_EQ(sentBeforeMarker(*rig), (std::vector<RawMessage>{RawMessage::of(SelectMonitor{-1})}));
    // The wait runs out after 5 s of ticks.
    rig->session->start();
    rig->executor->advance(4.0);
    EXPECT_TRUE(pending());
    rig->executor->advance(1.0);
    EXPECT_FALSE(pending());
}

TEST_F(RemoteSessionDisplayTest, ChoosingAmongTwoDisplays)
{
    // A host with two displays that is showing display 0, as the restore cases below also read
    // screenOf.
    startWith(test::screenOf(2, 0));
    // Index 2 is out of range for two displays, so nothing is sent and no wait starts.
    rig->session->selectDisplay(2);
    EXPECT_FALSE(pending());
    rig->session->selectDisplay(0);  // shown already: sent, nothing to wait for
    EXPECT_FALSE(pending());
    EXPECT_EQ(sentBeforeMarker(*rig), (std::vector<RawMessage>{RawMessage::of(SelectMonitor{0})}));

    // Display 1 is not shown yet, so the request goes out and the wait lasts until a screen
    // showing display 1 arrives through the receive loop.
    rig->session->selectDisplay(1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(rig->session->shownDisplay(), 1);
    EXPECT_EQ(sentBeforeMarker(*rig), (std::vector<RawMessage>{RawMessage::of(SelectMonitor{1})}));
    rig->link.host->send(test::screenOf(2, 1));
    ASSERT_TRUE(rig->pumpUntil([&] { return !pending(); }));
    EXPECT_EQ(rig->session->shownDisplay(), 1);
}

TEST_F(RemoteSessionDisplayTest, AllDisplaysOfAHostWithOneEndsTheWait)
{
    startWith(test::screenOf(1, 0));
    // With a single display, all displays already matches what is shown, yet the wait only ends
    // when the host's next screen arrives.
    rig->session->selectDisplay(-1);
    EXPECT_TRUE(pending());
    rig->link.host->send(test::screenOf(1, 0, "Again"));
    ASSERT_TRUE(rig->pumpUntil([&] { return !pending(); }));
}

TEST(RemoteSessionDisplayRestoreTest, RestoresTheDisplayOnTheFirstScreen)
{
    struct Case
    {
        int restore;
        int displays;
        std::vector<RawMessage> sends;
    };
    // restore comes from the rig's constructor and is pending from creation; the first screen
    // decides it: sent when the display exists and is not shown, dropped when shown or out of
    // range, and -1 sent only when the host has more than one display.
    const Case cases[] = {
        {1, 2, {RawMessage::of(SelectMonitor{1})}},
        {0, 2, {}},   // shown already
        {3, 2, {}},   // gone
        {-1, 1, {}},  // all of one display
        {-1, 3, {RawMessage::of(SelectMonitor{-1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore);
        SessionRig rig(Quality::balanced, c.restore);
        EXPECT_TRUE(rig.session->displayPending().get());
        EXPECT_EQ(rig.session->shownDisplay(), c.restore);
        rig.session->start();
        EXPECT_EQ(rig.fromViewer().type, codeOf(MessageType::setQuality));
        rig.link.host->send(test::screenOf(c.displays, 0));
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->screen().get().has_value(); }));
        EXPECT_EQ(sentBeforeMarker(rig), c.sends);
        // The wait goes on exactly when something was sent.
        EXPECT_EQ(rig.session->displayPending().get(), !c.sends.empty());
    }
}

// An explicit choice before start replaces the display to restore, so the first screen sends
// neither display 1 nor a second -1.
TEST(RemoteSessionDisplayRestoreTest, ChoosingADisplayOverridesTheOneToRestore)
{
    SessionRig rig(Quality::balanced, 1);
    rig.session->selectDisplay(-1);
    EXPECT_EQ(rig.session->shownDisplay(), -1);
    EXPECT_EQ(sentBeforeMarker(rig), (std::vector<RawMessage>{RawMessage::of(SelectMonitor{-1})}));
    rig.session->start();
    EXPECT_EQ(rig.fromViewer().type, codeOf(MessageType::setQuality));
    rig.link.host->send(test::screenOf(2, 0));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->screen().get().has_value(); }));
    // Nothing is restored; the wait for all displays goes on.
    EXPECT_EQ(sentBeforeMarker(rig), std::vector<RawMessage>{});
    EXPECT_TRUE(rig.session->displayPending().get());
}

// Three outcomes of asking the host for files: a usable folder sends one FileRequest and shows the
// choosing line, a folder path that is a plain file is refused with an error line, and view-only
// sends nothing and shows no line.
TEST(RemoteSessionCommandTest, RequestGates)
{
    const std::string choosing = "Choose the files in the dialog on Studio\u2026";
    const struct
    {
        const char* name;
        bool folderIsAFile;
        bool viewOnly;
        bool sends;
        std::optional<std::string> shown;
        bool isError;
    } cases[] = {
        {"a usable folder", false, false, true, choosing, false},
        {"a receive folder that is a file", true, false, false,
         SessionStatusLine::kDownloadsRefused, true},
        {"view-only", false, true, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        if (c.folderIsAFile) {
            // Replacing the receive folder with a plain file at the same path makes the folder
            // check fail.
            std::filesystem::remove_all(rig.folder.path());
            std::ofstream(rig.folder.path()) << "x";
        }
        rig.session->setViewOnly(c.viewOnly);
        rig.session->requestFiles();
        // A second request while the first checks the folder is ignored.
        rig.session->requestFiles();
        // The folder check finishes asynchronously, so results are read only once isCheckingFolder
        // has cleared.
        ASSERT_TRUE(rig.pumpUntil([&] { return !rig.session->isCheckingFolder(); }));

        const std::vector<RawMessage> none;
        EXPECT_EQ(sentBeforeMarker(rig),
                  c.sends ? std::vector<RawMessage>{RawMessage::of(FileRequest{})} : none);
        // One open request when the FileRequest was sent, none otherwise, even though requestFiles
        // was called twice.
        EXPECT_EQ(rig.session->fileRequest()->unanswered(), c.sends ? 1 : 0);
        const auto& line = rig.session->transfer().get();
        // The text is compared only when a line exists, so having no line matches std::nullopt.
        EXPECT_EQ(line ? std::optional<std::string>(line->text) : std::nullopt, c.shown);
        EXPECT_EQ(line && line->isError, c.isError);
    }
}

// One FileRequest admits the host's next batch: its file is accepted, written under its relative
// path inside the receive folder, creating the docs subfolder, and confirmed with FileDone.
TEST(RemoteSessionCommandTest, ARequestAdmitsOneBatchIntoTheReceiveFolder)
{
    SessionRig rig;
    rig.session->start();
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{1}));
    rig.session->requestFiles();
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.session->isCheckingFolder(); }));
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileRequest{}));

    Connection& host = *rig.link.host;
    // 7 is the file id that FileAccept and FileDone echo back; the five data bytes become the
    // file's whole content.
    host.sendBulk(FileStart{7, 3, 5, 0, 1, "docs/a.txt"});
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileAccept{7}));
    host.sendBulk(FileData{7, Bytes{'h', 'e', 'l', 'l', 'o'}});
    host.sendBulk(FileEnd{7});
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileDone{7}));
    std::ifstream file(rig.folder / "docs" / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello");
    EXPECT_EQ(rig.session->downloadsFolder(), rig.folder.path());
    // receivedFolder is published asynchronously, so the rig is pumped until it has a value.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->receivedFolder().get().has_value(); }));
    EXPECT_EQ(rig.session->receivedFolder().get(), rig.folder.path());
    EXPECT_EQ(rig.session->downloadsFolder(), rig.folder.path());

    // The request is used up: neither a new batch nor a late file of the
    // received one is taken.
    host.sendBulk(FileStart{8, 4, 1, 0, 1, "b.txt"});
    // File 8 carries 4 in its second field, unlike the finished batch's 3, and is refused as not
    // asked for; file 9 carries that 3 and is refused as arriving after its batch.
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileCancel{8, FileRequestWindow::kNotAsked}));
    host.sendBulk(FileStart{9, 3, 1, 0, 1, "c.txt"});
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileCancel{9, FileRequestWindow::kNoMore}));
    // Refused files leave nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "b.txt"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "c.txt"));
}

TEST(RemoteSessionCommandTest, SendingFiles)
{
    SessionRig rig;
    rig.session->start();
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(SetQuality{1}));
    const auto line = [&] { return rig.session->transfer().get(); };
    const auto shows = [&](const std::string& text, bool isError) {
        return rig.pumpUntil([&] { return line() && line()->text == text; }) &&
               line()->isError == isError;
    };

    // An empty list starts no transfer and sets no status line.
    EXPECT_FALSE(rig.session->sendFiles({}));
    EXPECT_EQ(line(), std::nullopt);
    rig.session->cancelTransfer();  // nothing running: nothing happens
    EXPECT_FALSE(rig.session->isSendingFiles());

    const auto file = rig.folder / "notes.txt";
    std::ofstream(file) << "hello";
    rig.session->setViewOnly(true);  // does not hold a send back
    ASSERT_TRUE(rig.session->sendFiles({file}));
    EXPECT_TRUE(rig.session->isSendingFiles());
    // Until the host answers, the line reads Preparing… and the status line switches to progress.
    EXPECT_EQ(line(),
              (TransferDisplay{"Preparing\u2026", false, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(rig.session->statusLine().line(), SessionStatusLine::Line::progress);
    // FileStart names the file relative to its own folder and gives its byte size, 5 for hello.
    const auto start = rig.fromViewer().decode<FileStart>();
    EXPECT_EQ(start.relativePath, "notes.txt");
    EXPECT_EQ(start.size, 5);

    // A second send while one runs returns false and shows an error line; the first transfer goes
    // on.
    EXPECT_FALSE(rig.session->sendFiles({file}));
    EXPECT_TRUE(shows("A transfer is already running.", true));

    Connection& host = *rig.link.host;
    // Only after FileAccept does the viewer send the data and then FileEnd; FileDone from the host
    // completes the transfer, shows the count of files sent and clears isSendingFiles.
    host.send(FileAccept{start.id});
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileData{start.id, Bytes{'h', 'e', 'l', 'l', 'o'}}));
    EXPECT_EQ(rig.fromViewer(), RawMessage::of(FileEnd{start.id}));
    host.send(FileDone{start.id});
    EXPECT_TRUE(shows("Sent 1 file to Studio", false));
    EXPECT_FALSE(rig.session->isSendingFiles());

    // The user's cancel while the host has not answered.
    ASSERT_TRUE(rig.session->sendFiles({file}));
    const auto second = rig.fromViewer().decode<FileStart>();
    // Cancelling before any FileAccept sends FileCancel with the sender's reason and ends the
    // transfer with an error line.
    rig.session->cancelTransfer();
    EXPECT_EQ(rig.fromViewer(),
              RawMessage::of(FileCancel{second.id, "The sender cancelled the transfer."}));
    EXPECT_TRUE(shows("Transfer cancelled.", true));
    EXPECT_FALSE(rig.session->isSendingFiles());
}

}  // namespace
}  // namespace kit
