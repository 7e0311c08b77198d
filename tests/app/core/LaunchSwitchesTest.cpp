/*
 * Checks how LaunchSwitches reads the command line. A switch matches only an exact, case-sensitive
 * whole argument, and argv[0] is searched too. --light wins over --dark in either order. The
 * screenshot path is the argument right after the first --screenshot, whatever it is. The
 * screenshot delay is 2.0 unless the exact --demo switch is present, which makes it 6.0.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/LaunchSwitches.hpp"

namespace app {
namespace {

TEST(LaunchSwitches, MatchWholeArgumentsOnly)
{
    // Each decoy differs from a real switch by case, a value suffix, a single dash, an extra
    // letter or a leading space.
    const LaunchSwitches switches({"/usr/bin/tollivane", "--Smoke", "--dark=1", "-about",
                                   "--demo-notice", "--demos", " --demo"});
    EXPECT_TRUE(switches.has("/usr/bin/tollivane")) << "the program's path is searched too";
    EXPECT_TRUE(switches.has(launch::kDemoNotice));
    for (const auto name : {launch::kSmoke, launch::kDark, launch::kAbout, launch::kDemo}) {
        EXPECT_FALSE(switches.has(name)) << name;
    }
    // "--dark=1" is not --dark, so no appearance is chosen.
    EXPECT_EQ(switches.darkAppearance(), std::nullopt);
}

TEST(LaunchSwitches, ReadTheAppearanceScreenshotPathAndDelay)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::optional<bool> dark;
        std::optional<std::string> screenshot;
        double delay;
    };
    const Case cases[] = {
        {{"tollivane"}, std::nullopt, std::nullopt, 2.0},
        {{"tollivane", "--dark"}, true, std::nullopt, 2.0},
        {{"tollivane", "--light"}, false, std::nullopt, 2.0},
        {{"tollivane", "--dark", "--light"}, false, std::nullopt, 2.0},
        {{"tollivane", "--light", "--dark"}, false, std::nullopt, 2.0},
        {{"tollivane", "--screenshot"}, std::nullopt, std::nullopt, 2.0},
        {{"tollivane", "--screenshot", "a.png"}, std::nullopt, "a.png", 2.0},
        {{"tollivane", "--screenshot", "a.png", "--screenshot", "b.png"},
         std::nullopt,
         "a.png",
         2.0},
        // Whatever follows the switch is the path, even another switch.
        {{"tollivane", "--screenshot", "--smoke"}, std::nullopt, "--smoke", 2.0},
        {{"tollivane", "--smoke", "--screenshot"}, std::nullopt, std::nullopt, 2.0},
        {{"tollivane", "--screenshot", "a.png", "--demo"}, std::nullopt, "a.png", 6.0},
        {{"tollivane", "--demo-drop", "--screenshot", "a.png"}, std::nullopt, "a.png", 2.0},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const LaunchSwitches switches(c.arguments);
        EXPECT_EQ(switches.darkAppearance(), c.dark);
        EXPECT_EQ(switches.screenshotPath(), c.screenshot);
        EXPECT_EQ(switches.screenshotDelay(), c.delay);
    }
}

}  // namespace
}  // namespace app
