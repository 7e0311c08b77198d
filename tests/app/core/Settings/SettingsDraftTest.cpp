/*
 * Tests SettingsDraft, the editable copy of settings that is written back to a SettingsStore with
 * save. Each test gets its own store in a temporary directory through DraftStore, seeded with the
 * display name Studio. The store is waited on at the end, so no background save outlives the
 * directory. The tests check that save writes only fields whose value really changed. They also
 * check that viewer options come back as SettingsChange bits, tooltips as their own flag, and the
 * typed name cleaned before it is stored.
 */
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "app/core/Settings/SettingsDraft.hpp"

#include "tests/app/support/SaveErrors.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app {
namespace {

struct DraftStore
{
    DraftStore()
        : store(kit::SettingsStore::create(
              dir.path(), std::make_shared<kit::FileSecretStore>(dir / "secrets.json"),
              kit::SystemClock::shared()))
    {
        test::failOnSaveErrors(*store);
        store->update([](kit::Settings& s) { s.displayName = "Studio"; });
    }
    // The destructor body runs before the members are destroyed, so this wait keeps the store's
    // background saves from writing after TempDir has gone.
    ~DraftStore() { EXPECT_TRUE(store->waitForBackgroundSaves(kit::test::kWaitBudget)); }

    kit::test::TempDir dir;
    std::shared_ptr<kit::SettingsStore> store;
};

TEST(SettingsDraft, AnUntouchedDraftSavesNothingAndLeavesChangesMadeElsewhere)
{
    DraftStore files;
    // The draft is taken before the change made elsewhere, so its snapshot is stale by the time it
    // saves.
    const SettingsDraft draft(files.store->settings());
    // Another part of the program changes a field the dialog shows meanwhile.
    files.store->update([](kit::Settings& s) {
        s.smoothScaling = false;
        s.displayName = "Renamed elsewhere";
    });
    const kit::Settings before = files.store->settings();
    std::atomic<int> writes = 0;
    // Counts every write the store starts; the hook captures writes by reference.
    files.store->setBeforeWrite([&writes] { ++writes; });

    const auto saved = draft.save(*files.store, "computer");
    EXPECT_TRUE(saved.change.empty());
    EXPECT_FALSE(saved.showTooltipsChanged);
    ASSERT_TRUE(files.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    // The untouched draft leaves the other change in place rather than writing its old snapshot
    // back.
    EXPECT_EQ(files.store->settings(), before);
    EXPECT_EQ(writes, 0);
    // Cleared here because writes is destroyed before files, whose destructor still waits on saves
    // that could call the hook.
    files.store->setBeforeWrite({});
}

TEST(SettingsDraft, EachViewerOptionHasItsBitAndOnlyItsField)
{
    struct Case
    {
        const char* what;
        void (*edit)(SettingsDraft&);
        // The SettingsChange bit the option should set; 0 means the option reports no bit.
        unsigned bit;
        // True when the option's own stored field differs between the two settings.
        bool (*written)(const kit::Settings&, const kit::Settings&);
    };
    const Case cases[] = {
        {"type characters",
         [](SettingsDraft& d) { d.typeCharacters().set(!d.typeCharacters().get()); },
         SettingsChange::kTypeCharacters,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.typeCharacters != b.typeCharacters;
         }},
        {"command sends control",
         [](SettingsDraft& d) { d.commandSendsControl().set(!d.commandSendsControl().get()); },
         SettingsChange::kCommandSendsControl,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.commandSendsControl != b.commandSendsControl;
         }},
        {"smooth", [](SettingsDraft& d) { d.smooth().set(!d.smooth().get()); },
         SettingsChange::kSmooth,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.smoothScaling != b.smoothScaling;
         }},
        {"send shortcuts",
         [](SettingsDraft& d) { d.sendShortcuts().set(!d.sendShortcuts().get()); },
         SettingsChange::kSendShortcuts,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.captureSystemKeys != b.captureSystemKeys;
         }},
        {"share clipboard",
         [](SettingsDraft& d) { d.shareClipboard().set(!d.shareClipboard().get()); },
         SettingsChange::kShareClipboard,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.shareClipboard != b.shareClipboard;
         }},
        {"tailscale", [](SettingsDraft& d) { d.tailscale().set(!d.tailscale().get()); }, 0,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.findTailscalePeers != b.findTailscalePeers;
         }},
        {"hover hints", [](SettingsDraft& d) { d.showTooltips().set(!d.showTooltips().get()); }, 0,
         [](const kit::Settings& a, const kit::Settings& b) {
             return a.showTooltips != b.showTooltips;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DraftStore files;
        const kit::Settings before = files.store->settings();
        SettingsDraft draft(before);
        c.edit(draft);
        const auto saved = draft.save(*files.store, "computer");
        EXPECT_EQ(saved.change, SettingsChange{c.bit});
        EXPECT_EQ(saved.showTooltipsChanged, std::string(c.what) == "hover hints");
        kit::Settings after = files.store->settings();
        EXPECT_TRUE(c.written(before, after));
        // Nothing else was written.
        kit::Settings expected = after;
        expected.typeCharacters = before.typeCharacters;
        expected.commandSendsControl = before.commandSendsControl;
        expected.smoothScaling = before.smoothScaling;
        expected.captureSystemKeys = before.captureSystemKeys;
        expected.shareClipboard = before.shareClipboard;
        expected.findTailscalePeers = before.findTailscalePeers;
        expected.showTooltips = before.showTooltips;
        EXPECT_EQ(expected, before);
    }
}

TEST(SettingsDraft, AnOptionTurnedOnAndOffAgainIsNoChange)
{
    DraftStore files;
    SettingsDraft draft(files.store->settings());
    draft.smooth().set(!draft.smooth().get());
    // Toggling twice ends at the stored value, so nothing counts as changed.
    draft.smooth().set(!draft.smooth().get());
    // Changing the tab sets no change bit either.
    draft.tab().set(2);
    EXPECT_TRUE(draft.save(*files.store, "computer").change.empty());
}

TEST(SettingsDraft, TheNameIsCleanedAndFallsBackToTheComputerName)
{
    const std::string longName(70, 'x');
    struct Case
    {
        std::string typed;
        std::string stored;
    };
    // Names are trimmed, blank or whitespace-only names fall back to the computer name passed to
    // save, a zero-width space is dropped, and 70 characters are cut to 64.
    const Case cases[] = {
        {"  Attic  ", "Attic"},           {"", "computer"},     {" \n\t ", "computer"},
        {"Stu\u200Bdio", "Studio"},  // a format character is dropped
        {longName, std::string(64, 'x')}, {"Studio", "Studio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DraftStore files;
        SettingsDraft draft(files.store->settings());
        draft.name().set(c.typed);
        const auto saved = draft.save(*files.store, "computer");
        // The name is not a viewer option, so storing it sets no change bit.
        EXPECT_TRUE(saved.change.empty());
        EXPECT_EQ(files.store->settings().displayName, c.stored);
    }
}

}  // namespace
}  // namespace app
