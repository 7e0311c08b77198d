/*
 * Tests MainSheets, which holds the main window's sheet flags and drafts over a MainModel. onShow
 * reports whether any sheet or alert is up. While one is, beginAddress and beginSettings leave the
 * flags and the typed address unchanged. The settings draft is rebuilt from stored settings on
 * each open, and the rename draft survives only for the same row.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/MainSheets.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

// Only the id and the name are set; the sheets under test need no more.
DeviceRow rowNamed(std::string id, std::string name)
{
    DeviceRow row;
    row.id = std::move(id);
    row.name = std::move(name);
    return row;
}

TEST(MainSheets, AddressAndSettingsSheetsWaitWhileAnythingIsUp)
{
    // Each thing that is up refuses both sheets until it goes.
    struct Case
    {
        std::string what;
        std::function<void(MainModel&, MainSheets&)> raise;
        std::function<void(MainModel&, MainSheets&)> lower;
    };
    // The alert is raised through connection().showAlert and cleared through the model's alert();
    // onShow tracks it either way.
    const std::vector<Case> cases = {
        {"address sheet", [](MainModel&, MainSheets& s) { s.showAddress().set(true); },
         [](MainModel&, MainSheets& s) { s.showAddress().set(false); }},
        {"settings sheet", [](MainModel&, MainSheets& s) { s.showSettings().set(true); },
         [](MainModel&, MainSheets& s) { s.showSettings().set(false); }},
        {"rename sheet", [](MainModel&, MainSheets& s) { s.startRenaming(rowNamed("a", "A")); },
         [](MainModel&, MainSheets& s) { s.renaming().set(std::nullopt); }},
        {"alert", [](MainModel& m, MainSheets&) { m.connection().showAlert("Nope"); },
         [](MainModel& m, MainSheets&) { m.alert().replace(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModelFixture f;
        auto& model = f.make();
        MainSheets sheets(model);
        EXPECT_FALSE(sheets.onShow());
        c.raise(*model, sheets);
        EXPECT_TRUE(sheets.onShow());
        // Trying to open either sheet while something is up changes neither flag and keeps the
        // typed address.
        const bool addressBefore = sheets.showAddress().get();
        const bool settingsBefore = sheets.showSettings().get();
        sheets.addressDraft().set("typed");
        sheets.beginAddress();
        sheets.beginSettings();
        EXPECT_EQ(sheets.showAddress().get(), addressBefore);
        EXPECT_EQ(sheets.showSettings().get(), settingsBefore);
        EXPECT_EQ(sheets.addressDraft().get(), "typed");

        c.lower(*model, sheets);
        EXPECT_FALSE(sheets.onShow());
        // With nothing up, opening the address sheet works and clears "typed" to an empty draft.
        sheets.beginAddress();
        EXPECT_TRUE(sheets.showAddress().get());
        EXPECT_EQ(sheets.addressDraft().get(), "");
    }
}

TEST(MainSheets, SettingsSheetStartsFromTheStoredSettingsEachTime)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainSheets sheets(model);
    // A draft exists before any sheet opens, holding the stored default name.
    EXPECT_EQ(sheets.settingsDraft().get()->name().get(), "This computer");

    sheets.beginSettings();
    ASSERT_TRUE(sheets.showSettings().get());
    const auto first = sheets.settingsDraft().get();
    first->name().set("Typed but not saved");
    sheets.showSettings().set(false);
    f.store->update([](kit::Settings& s) { s.displayName = "Renamed"; });
    sheets.beginSettings();
    // Each open makes a new draft object from the store. The unsaved typing is dropped and the
    // stored rename shows.
    EXPECT_NE(sheets.settingsDraft().get(), first);
    EXPECT_EQ(sheets.settingsDraft().get()->name().get(), "Renamed");
}

TEST(MainSheets, RenameKeepsWhatWasTypedOnlyForTheSameRow)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainSheets sheets(model);
    const DeviceRow studio = rowNamed("a", "Studio");
    const DeviceRow office = rowNamed("b", "Office");

    sheets.startRenaming(studio);
    EXPECT_EQ(sheets.renameDraft().get(), "Studio");
    sheets.renameDraft().set("Stu");
    // Reopening for the same row keeps "Stu". Another row resets the draft to that row's name and
    // switches renaming to it.
    sheets.startRenaming(studio);
    EXPECT_EQ(sheets.renameDraft().get(), "Stu");
    sheets.startRenaming(office);
    EXPECT_EQ(sheets.renameDraft().get(), "Office");
    ASSERT_TRUE(sheets.renaming().get());
    EXPECT_EQ(sheets.renaming().get()->id, "b");
}

}  // namespace
}  // namespace app
