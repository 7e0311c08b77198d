/*
 * Tests RowMenu, which lists a device row's menu entries from the model's current state and runs a
 * chosen entry against the model. The fixture stores one known host and one manual address, starts
 * the model and publishes two heard peers. One peer is at the manual address, so the three rows
 * cover a heard computer, a remembered-only one and one added by hand. Each test reads rows back
 * through rowOf after running an entry, because a row taken earlier keeps the state it was drawn
 * with.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/RowMenu.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app {
namespace {

using Entry = RowMenu::Entry;
using test::idOf;

// Renders the menu as text, with separators as "---". On the way it checks that every real entry
// has a hover hint and a separator has none.
std::vector<std::string> labels(MainModel& model, const DeviceRow& row)
{
    std::vector<std::string> list;
    for (const Entry entry : RowMenu::entries(model, row)) {
        list.emplace_back(entry == Entry::separator ? "---" : RowMenu::label(entry));
        EXPECT_EQ(RowMenu::hint(entry).empty(), entry == Entry::separator);
    }
    return list;
}

// Looks a row up by id in the directory as it is now. A missing row fails the test and returns an
// empty row, so the caller can go on.
DeviceRow rowOf(MainModel& model, char id)
{
    for (const DeviceRow& row : model.directory().rows()) {
        if (row.id == idOf(id)) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << id;
    return {};
}

struct RowMenuTest : ::testing::Test
{
    RowMenuTest()
    {
        f.store->update([](kit::Settings& s) {
            s.knownHosts = {test::knownHost('k', "Kept")};
            s.manualHosts = {"10.0.0.9"};
        });
        model = f.make();
        model->start();
        f.discovery->publish(
            {test::peer('a', "Online"), test::peer('m', "Manual", kit::IPAddr::v4(10, 0, 0, 9))});
        f.settle();
    }

    test::ModelFixture f;
    std::shared_ptr<MainModel> model;
    // The rows whose rename dialog the menu asked for.
    std::vector<DeviceRow> renamed;
    // Stands in for the dialog: running the rename entry only records the row it was given.
    std::function<void(const DeviceRow&)> rename = [this](const DeviceRow& row) {
        renamed.push_back(row);
    };
    kit::test::FakePasteboard pasteboard;
};

TEST_F(RowMenuTest, EntriesFollowTheRowsState)
{
    EXPECT_EQ(labels(*model, rowOf(*model, 'a')),
              (std::vector<std::string>{"Connect", "Rename…", "Pin to top", "Copy address"}));
    EXPECT_EQ(labels(*model, rowOf(*model, 'k')),
              (std::vector<std::string>{"Wake up", "Rename…", "Pin to top", "Forget"}));
    EXPECT_EQ(labels(*model, rowOf(*model, 'm')),
              (std::vector<std::string>{"Connect", "Rename…", "Pin to top", "Copy address", "---",
                                        "Remove"}));

    // Waking only: the computer is not connected to when it answers, and the
    // next menu offers to stop waiting.
    RowMenu::run(*model, rename, rowOf(*model, 'k'), Entry::wakeUp, pasteboard);
    EXPECT_TRUE(model->directory().waking().get().contains(idOf('k')));
    EXPECT_EQ(
        labels(*model, rowOf(*model, 'k')),
        (std::vector<std::string>{"Wake up", "Stop waiting", "Rename…", "Pin to top", "Forget"}));
    RowMenu::run(*model, rename, rowOf(*model, 'k'), Entry::stopWaiting, pasteboard);
    EXPECT_FALSE(model->directory().waking().get().contains(idOf('k')));
}

// An address added by hand can be taken off again whether its computer is
// heard or off (matched then by the address it was last seen at).
TEST_F(RowMenuTest, AManualAddressIsRemovableWhileItsComputerIsOff)
{
    f.store->update([](kit::Settings& s) {
        s.knownHosts.push_back(test::knownHost('n', "Off", "10.0.0.10"));
        s.manualHosts.push_back("10.0.0.10");
    });
    EXPECT_EQ(
        labels(*model, rowOf(*model, 'n')),
        (std::vector<std::string>{"Wake up", "Rename…", "Pin to top", "Forget", "---", "Remove"}));
    RowMenu::run(*model, rename, rowOf(*model, 'n'), Entry::remove, pasteboard);
    EXPECT_EQ(f.store->settings().manualHosts, std::vector<std::string>{"10.0.0.9"});
    EXPECT_EQ(labels(*model, rowOf(*model, 'n')),
              (std::vector<std::string>{"Wake up", "Rename…", "Pin to top", "Forget"}));
}

TEST_F(RowMenuTest, PinningTakesEffectAtOnceAndFollowsTheRowAsDrawn)
{
    // Copied before pinning, so it still says favourite is false after the pin.
    const DeviceRow drawn = rowOf(*model, 'k');
    RowMenu::run(*model, rename, drawn, Entry::pinToTop, pasteboard);
    // The rows shown follow at once.
    EXPECT_EQ(model->directory().shownRows().get().front().id, idOf('k'));
    EXPECT_TRUE(model->directory().shownRows().get().front().favourite);
    EXPECT_TRUE(rowOf(*model, 'k').favourite);
    EXPECT_EQ(model->directory().rows().front().id, idOf('k'));
    // Index 2 is the pin entry, after Connect or Wake up and Rename…; it now reads Unpin.
    EXPECT_EQ(labels(*model, rowOf(*model, 'k'))[2], "Unpin");
    // The stale row still says "not a favourite": its entry pins again.
    RowMenu::run(*model, rename, drawn, Entry::pinToTop, pasteboard);
    // Pinning from a stale row sets favourite rather than toggling it, so k stays pinned.
    EXPECT_TRUE(rowOf(*model, 'k').favourite);
    RowMenu::run(*model, rename, rowOf(*model, 'k'), Entry::unpin, pasteboard);
    EXPECT_FALSE(rowOf(*model, 'k').favourite);
}

TEST_F(RowMenuTest, CopyAddressLeavesTheBareAddress)
{
    pasteboard.copy("something else");
    RowMenu::run(*model, rename, rowOf(*model, 'a'), Entry::copyAddress, pasteboard);
    EXPECT_EQ(pasteboard.text(), "192.168.1.20");
    // An offline row has no address to copy.
    RowMenu::run(*model, rename, rowOf(*model, 'k'), Entry::copyAddress, pasteboard);
    // The fake's write count still reads one after the offline row's entry ran, so that entry
    // wrote nothing.
    EXPECT_EQ(pasteboard.writes(), 1);
}

TEST_F(RowMenuTest, OtherEntriesCallTheirModelOperation)
{
    RowMenu::run(*model, rename, rowOf(*model, 'a'), Entry::rename, pasteboard);
    ASSERT_EQ(renamed.size(), 1U);
    EXPECT_EQ(renamed.front().id, idOf('a'));

    RowMenu::run(*model, rename, rowOf(*model, 'm'), Entry::remove, pasteboard);
    // m held the only manual address left, so the list is now empty.
    EXPECT_TRUE(f.store->settings().manualHosts.empty());

    RowMenu::run(*model, rename, rowOf(*model, 'k'), Entry::forget, pasteboard);
    // Rows are read only after settle before checking that k is gone.
    f.settle();
    for (const DeviceRow& row : model->directory().rows()) {
        EXPECT_NE(row.id, idOf('k'));
    }

    RowMenu::run(*model, rename, rowOf(*model, 'a'), Entry::connect, pasteboard);
    // Connecting reports the peer's name, Online, as the computer being connected to.
    EXPECT_EQ(model->connection().connectingTo().get(), "Online");
}

}  // namespace
}  // namespace app
