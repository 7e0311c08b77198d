/*
 * Checks two focus rules the viewer uses around connecting. The first decides whether a chain of
 * window names counts as the main window being active. The second decides whether the user is
 * waiting, from which windows are active and when a connection was asked for. Table cases cover
 * each branch, and a trace line names the case that failed.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/ConnectFocus.hpp"

namespace kit {
namespace {

TEST(ConnectFocus, MainWindowActive)
{
    using Chain = std::vector<std::optional<std::string>>;
    // A missing name is passed over, so a later "main" still counts. "main" itself or a name
    // beginning "main-" counts at any place in the chain. A name that only has "main" further
    // along, as in "viewer main", does not count, and neither does a chain of missing names or an
    // empty chain.
    EXPECT_TRUE(ConnectFocus::mainWindowActive(Chain{std::nullopt, "main"}));
    EXPECT_TRUE(ConnectFocus::mainWindowActive(Chain{"main-AppWindow-1"}));
    EXPECT_TRUE(ConnectFocus::mainWindowActive(Chain{"password-dialog", "main"}));
    EXPECT_FALSE(ConnectFocus::mainWindowActive(Chain{"about"}));
    EXPECT_FALSE(ConnectFocus::mainWindowActive(Chain{"viewer main"}));
    EXPECT_FALSE(ConnectFocus::mainWindowActive(Chain{std::nullopt, std::nullopt}));
    EXPECT_FALSE(ConnectFocus::mainWindowActive(Chain{}));
}

struct WaitingCase
{
    bool mainActive;
    bool anyActive;
    std::optional<double> askedAt;
    double now;
    bool waiting;
};

TEST(ConnectFocus, UserWaiting)
{
    // With the main window in front, the user counts as waiting, asked or not. In the background,
    // a request made at 10.0 still counts at 11.9 but not at 12.0. With no request, or with
    // another window of ours in front, the user is not waiting.
    const std::vector<WaitingCase> cases = {
        {true, true, std::nullopt, 100.0, true},  // the main window is in front
        {true, false, 10.0, 500.0, true},
        {false, false, 10.0, 11.9, true},  // application in the background, just asked
        {false, false, 10.0, 12.0, false},
        {false, false, std::nullopt, 10.0, false},
        {false, true, 10.0, 10.5, false},  // another window of ours is in front
    };
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mainActive << c.anyActive << " asked "
                                        << c.askedAt.value_or(-1) << " now " << c.now);
        EXPECT_EQ(ConnectFocus::userWaiting(c.mainActive, c.anyActive, c.askedAt, c.now),
                  c.waiting);
    }
}

}  // namespace
}  // namespace kit
