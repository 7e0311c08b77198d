/*
 * Checks DeviceRow::from, which builds a list row from an entry (id, name, own name, optional
 * heard peer, optional remembered host, favourite), the set of remembered ids and the wake list.
 * The access text and the active flag depend on what the heard computer accepts and whether it is
 * remembered. A computer that is only remembered shows its last address, no user, and either "Off
 * or asleep" or "Waking up…".
 */
#include <gtest/gtest.h>

#include "app/core/Main/DeviceRow.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

using test::idOf;

TEST(DeviceRow, AccessOfAHeardComputer)
{
    struct Case
    {
        bool accepts, password, approval, remembered;
        const char* access;
        bool active;
    };
    // Order of precedence: a computer that does not accept is inactive whatever else holds.
    // Otherwise being remembered beats password and approval. Otherwise the text names the
    // password, the approval or both. With neither, only remembered computers get in, so the row
    // is inactive.
    const Case cases[] = {
        {false, true, true, true, "Not accepting", false},
        {true, true, false, false, "Password", true},
        {true, true, true, false, "Password or approval", true},
        {true, true, true, true, "Remembered", true},
        {true, true, false, true, "Remembered", true},
        {true, false, true, false, "Asks for approval", true},
        {true, false, true, true, "Remembered", true},
        {true, false, false, true, "Remembered", true},
        {true, false, false, false, "Remembered computers only", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.accepts << c.password << c.approval << c.remembered);
        kit::Peer heard = test::peer('a', "Studio");
        heard.acceptsIncoming = c.accepts;
        heard.hasPassword = c.password;
        heard.asksPermission = c.approval;
        const std::set<std::string> remembered =
            c.remembered ? std::set<std::string>{heard.id} : std::set<std::string>{};
        // The remembered set, not the peer's fields, decides "Remembered".
        const auto row = DeviceRow::from({heard.id, "Studio", "Studio", heard, std::nullopt, false},
                                         remembered, {});
        EXPECT_EQ(row.access, c.access);
        EXPECT_EQ(row.active, c.active);
    }
}

TEST(DeviceRow, AddressUserAndTheOfflineTexts)
{
    kit::Peer tailscale = test::peer('a', "Laptop", kit::IPAddr::v4(100, 101, 2, 3));
    tailscale.user = "";
    auto row =
        DeviceRow::from({tailscale.id, "Mine", "Laptop", tailscale, std::nullopt, true}, {}, {});
    // A 100.x address gets the " (Tailscale)" suffix, and an empty user becomes "Nobody signed
    // in".
    EXPECT_EQ(row.address, "100.101.2.3 (Tailscale)");
    EXPECT_EQ(row.user, "Nobody signed in");
    EXPECT_EQ(row.name, "Mine");
    EXPECT_EQ(row.ownName, "Laptop");
    EXPECT_TRUE(row.favourite);

    const kit::Peer lan = test::peer('b', "Studio");
    EXPECT_EQ(
        DeviceRow::from({lan.id, "Studio", "Studio", lan, std::nullopt, false}, {}, {}).address,
        "192.168.1.20");

    // Remembered and not heard: its last address, never a suffix, no user.
    const kit::KnownHost known = test::knownHost('c', "Attic", "100.64.0.9");
    kit::WakeList waking;
    row = DeviceRow::from({known.id, "Attic", "Attic", std::nullopt, known, false}, {}, waking);
    EXPECT_EQ(row.address, "100.64.0.9");
    EXPECT_EQ(row.user, "");
    EXPECT_EQ(row.access, "Off or asleep");
    EXPECT_FALSE(row.active);
    EXPECT_TRUE(row.offline());
    // Once a wake is started for the id, the offline text changes to "Waking up…".
    waking.start(known.id, false, 0);
    row = DeviceRow::from({known.id, "Attic", "Attic", std::nullopt, known, false}, {}, waking);
    EXPECT_EQ(row.access, "Waking up\u2026");
}

TEST(DeviceRow, RowsDifferingOnlyInFavouriteAreNotEqual)
{
    // Equality covers every field, favourite included, so a change of favourite alone still counts
    // as a change.
    DeviceRow a{idOf('a'), std::nullopt, "A", "A", "", "", "Off or asleep", false, false};
    DeviceRow b = a;
    EXPECT_EQ(a, b);
    b.favourite = true;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace app
