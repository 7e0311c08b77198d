/*
 * Tests MainDialogs, which keeps at most one dialog up over a MainModel and refuses to open the
 * address or settings dialog while a dialog or the model's alert is showing. Each test builds a
 * model from ModelFixture and wraps it in MainDialogs. It then drives the begin, result and close
 * calls while checking shown(), onShow() and the model's observable values. The tests cover four
 * things: the refusals; a settings draft rebuilt from the store on every opening; a rename dialog
 * that keeps its row but gives way to another row's; and results that close the dialog before the
 * model or the settings observer hears them.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

using Shown = MainDialogs::Shown;

// Only the id and both names are set; every other field keeps its default.
DeviceRow rowNamed(std::string id, std::string name)
{
    DeviceRow row;
    row.id = std::move(id);
    row.name = std::move(name);
    // Reads the member after the parameter has been moved into it, so ownName gets the real name.
    row.ownName = row.name;
    return row;
}

TEST(MainDialogs, AddressAndSettingsDialogsWaitWhileAnythingIsUp)
{
    // Each thing that is up refuses both dialogs until it goes.
    struct Case
    {
        std::string what;
        std::function<void(MainModel&, MainDialogs&)> raise;
        std::function<void(MainModel&, MainDialogs&)> lower;
    };
    // Each lower step is the thing's own way of going away: a cancelled result (nullopt),
    // closed(), or replacing the model's alert with nothing. This shows that the alert blocks the
    // dialogs just as a dialog does.
    const std::vector<Case> cases = {
        {"address dialog", [](MainModel&, MainDialogs& d) { d.beginAddress(); },
         [](MainModel&, MainDialogs& d) { d.addressChosen(std::nullopt); }},
        {"settings dialog", [](MainModel&, MainDialogs& d) { d.beginSettings(); },
         [](MainModel&, MainDialogs& d) { d.settingsDone(std::nullopt); }},
        {"rename dialog", [](MainModel&, MainDialogs& d) { d.startRenaming(rowNamed("a", "A")); },
         [](MainModel&, MainDialogs& d) { d.closed(Shown::rename); }},
        {"alert", [](MainModel& m, MainDialogs&) { m.connection().showAlert("Nope"); },
         [](MainModel& m, MainDialogs&) { m.connection().alert().replace(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case, so nothing raised by one case is still up in the next.
        test::ModelFixture f;
        auto& model = f.make();
        MainDialogs dialogs(model);
        EXPECT_FALSE(dialogs.onShow());
        c.raise(*model, dialogs);
        EXPECT_TRUE(dialogs.onShow());
        // Saved so that the refused begin calls are shown to leave the current state untouched,
        // whichever thing raised it.
        const Shown before = dialogs.shown();
        EXPECT_FALSE(dialogs.beginAddress());
        EXPECT_FALSE(dialogs.beginSettings());
        EXPECT_EQ(dialogs.shown(), before);

        c.lower(*model, dialogs);
        EXPECT_FALSE(dialogs.onShow());
        // Opening now succeeds, so the refusals came only from the raised thing.
        EXPECT_TRUE(dialogs.beginAddress());
        EXPECT_EQ(dialogs.shown(), Shown::address);
    }
}

TEST(MainDialogs, SettingsDialogStartsFromTheStoredSettingsEachTime)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainDialogs dialogs(model);
    // A draft exists before any opening and reads the display name the fixture stores at
    // construction.
    EXPECT_EQ(dialogs.settingsDraft()->name().get(), "This computer");

    ASSERT_TRUE(dialogs.beginSettings());
    const auto first = dialogs.settingsDraft();
    // Typing into the first draft and then cancelling must not carry into the next opening.
    first->name().set("Typed but not saved");
    dialogs.settingsDone(std::nullopt);
    f.store->update([](kit::Settings& s) { s.displayName = "Renamed"; });
    ASSERT_TRUE(dialogs.beginSettings());
    // Compares the draft pointers, so a new draft object is expected rather than the old one
    // edited.
    EXPECT_NE(dialogs.settingsDraft(), first);
    EXPECT_EQ(dialogs.settingsDraft()->name().get(), "Renamed");
}

TEST(MainDialogs, ARenameDialogStaysUpForItsRowAndGivesWayToAnothers)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainDialogs dialogs(model);
    const DeviceRow studio = rowNamed("a", "Studio");
    const DeviceRow office = rowNamed("b", "Office");

    EXPECT_TRUE(dialogs.startRenaming(studio));
    // Asking again for the row already being renamed returns false and leaves the dialog as it is;
    // another row's id replaces it and returns true.
    EXPECT_FALSE(dialogs.startRenaming(studio)) << "the same row's stays as it is";
    ASSERT_TRUE(dialogs.renaming());
    EXPECT_EQ(dialogs.renaming()->id, "a");
    EXPECT_TRUE(dialogs.startRenaming(office));
    ASSERT_TRUE(dialogs.renaming());
    EXPECT_EQ(dialogs.renaming()->id, "b");
    // Closed, the same row's dialog opens on its name again.
    dialogs.closed(Shown::rename);
    EXPECT_FALSE(dialogs.renaming());
    EXPECT_TRUE(dialogs.startRenaming(office));
}

TEST(MainDialogs, AResultClosesItsDialogBeforeTheModelActsOnIt)
{
    test::ModelFixture f;
    // Written before make(), so the directory has the known host's row when the model is created.
    f.store->update([](kit::Settings& s) { s.knownHosts = {test::knownHost('k', "Kept")}; });
    auto& model = f.make();
    std::vector<SettingsChange> viewers;
    // Settings results reach this callback, which collects them so the test can count them.
    MainDialogs dialogs(model, [&](SettingsChange change) { viewers.push_back(change); });
    // Each observer checks that the dialog had closed when the model heard.
    std::vector<Shown> shownWhenHeard;
    // Generic, so one lambda serves both subscriptions; each notification records what shown() was
    // at that moment.
    const auto heard = [&](const auto&) { shownWhenHeard.push_back(dialogs.shown()); };
    // The subscription objects are kept so the observers stay attached for the whole test.
    auto connecting = model->connection().connectingTo().subscribe(heard);
    auto rows = model->directory().shownRows().subscribe(heard);

    ASSERT_TRUE(dialogs.beginAddress());
    dialogs.addressChosen("192.168.1.9");
    EXPECT_EQ(model->connection().connectingTo().get(), "192.168.1.9");
    // Cancelling and settling here clears the attempt the address result started before the next
    // dialog opens.
    model->connection().cancelConnect();
    f.settle();

    const DeviceRow kept = model->directory().rows().front();
    ASSERT_TRUE(dialogs.startRenaming(kept));
    dialogs.renamed("Loft");
    EXPECT_EQ(model->directory().rows().front().name, "Loft");

    ASSERT_TRUE(dialogs.beginSettings());
    // An empty SettingsChange still counts as a result and is passed to the callback exactly once.
    dialogs.settingsDone(SettingsChange{});
    ASSERT_EQ(viewers.size(), 1U);
    EXPECT_EQ(dialogs.shown(), Shown::none);
    // Without this check the loop below would pass even if no observer ever fired.
    ASSERT_FALSE(shownWhenHeard.empty());
    for (const Shown shown : shownWhenHeard) {
        EXPECT_EQ(shown, Shown::none);
    }

    // Cancel closes and tells nobody.
    ASSERT_TRUE(dialogs.beginSettings());
    // Cancelling settings leaves the count at one, and a cancelled rename keeps the name "Loft".
    dialogs.settingsDone(std::nullopt);
    EXPECT_EQ(viewers.size(), 1U);
    ASSERT_TRUE(dialogs.startRenaming(kept));
    dialogs.renamed(std::nullopt);
    EXPECT_EQ(model->directory().rows().front().name, "Loft");
    EXPECT_EQ(dialogs.shown(), Shown::none);
}

}  // namespace
}  // namespace app
