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

DeviceRow rowNamed(std::string id, std::string name)
{
    DeviceRow row;
    row.id = std::move(id);
    row.name = std::move(name);
    return row;
}

TEST(MainDialogs, AddressAndSettingsSheetsWaitWhileAnythingIsUp)
{
    // Each thing that is up refuses both dialogs until it goes.
    struct Case
    {
        std::string what;
        std::function<void(MainModel&, MainDialogs&)> raise;
        std::function<void(MainModel&, MainDialogs&)> lower;
    };
    const std::vector<Case> cases = {
        {"address sheet", [](MainModel&, MainDialogs& s) { s.showAddress().set(true); },
         [](MainModel&, MainDialogs& s) { s.showAddress().set(false); }},
        {"settings sheet", [](MainModel&, MainDialogs& s) { s.showSettings().set(true); },
         [](MainModel&, MainDialogs& s) { s.showSettings().set(false); }},
        {"rename sheet", [](MainModel&, MainDialogs& s) { s.startRenaming(rowNamed("a", "A")); },
         [](MainModel&, MainDialogs& s) { s.renaming().set(std::nullopt); }},
        {"alert", [](MainModel& m, MainDialogs&) { m.connection().showAlert("Nope"); },
         [](MainModel& m, MainDialogs&) { m.alert().replace(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModelFixture f;
        auto& model = f.make();
        MainDialogs dialogs(model);
        EXPECT_FALSE(dialogs.onShow());
        c.raise(*model, dialogs);
        EXPECT_TRUE(dialogs.onShow());
        const bool addressBefore = dialogs.showAddress().get();
        const bool settingsBefore = dialogs.showSettings().get();
        dialogs.addressDraft().set("typed");
        dialogs.beginAddress();
        dialogs.beginSettings();
        EXPECT_EQ(dialogs.showAddress().get(), addressBefore);
        EXPECT_EQ(dialogs.showSettings().get(), settingsBefore);
        EXPECT_EQ(dialogs.addressDraft().get(), "typed");

        c.lower(*model, dialogs);
        EXPECT_FALSE(dialogs.onShow());
        dialogs.beginAddress();
        EXPECT_TRUE(dialogs.showAddress().get());
        EXPECT_EQ(dialogs.addressDraft().get(), "");
    }
}

TEST(MainDialogs, SettingsSheetStartsFromTheStoredSettingsEachTime)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainDialogs dialogs(model);
    EXPECT_EQ(dialogs.settingsDraft().get()->name().get(), "This computer");

    dialogs.beginSettings();
    ASSERT_TRUE(dialogs.showSettings().get());
    const auto first = dialogs.settingsDraft().get();
    first->name().set("Typed but not saved");
    dialogs.showSettings().set(false);
    f.store->update([](kit::Settings& s) { s.displayName = "Renamed"; });
    dialogs.beginSettings();
    EXPECT_NE(dialogs.settingsDraft().get(), first);
    EXPECT_EQ(dialogs.settingsDraft().get()->name().get(), "Renamed");
}

TEST(MainDialogs, RenameKeepsWhatWasTypedOnlyForTheSameRow)
{
    test::ModelFixture f;
    auto& model = f.make();
    MainDialogs dialogs(model);
    const DeviceRow studio = rowNamed("a", "Studio");
    const DeviceRow office = rowNamed("b", "Office");

    dialogs.startRenaming(studio);
    EXPECT_EQ(dialogs.renameDraft().get(), "Studio");
    dialogs.renameDraft().set("Stu");
    dialogs.startRenaming(studio);
    EXPECT_EQ(dialogs.renameDraft().get(), "Stu");
    dialogs.startRenaming(office);
    EXPECT_EQ(dialogs.renameDraft().get(), "Office");
    ASSERT_TRUE(dialogs.renaming().get());
    EXPECT_EQ(dialogs.renaming().get()->id, "b");
}

}  // namespace
}  // namespace app
