/*
 * Checks the compiled-in resources against the source tree: a 256 by 256 logo, the build's version
 * string, and a change log equal to parsing CHANGELOG.md whose first line names this version.
 * Asking for a resource path that does not exist gives an empty log.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/Theme/AppResources.hpp"

namespace app {
namespace {

TEST(AppResources, HoldTheLogoVersionAndChangeLog)
{
    EXPECT_EQ(AppResources::logo().size(), QSize(256, 256));
    EXPECT_EQ(AppResources::version(), TOLLIVANE_VERSION);

    std::ifstream source(TOLLIVANE_SOURCE_DIR "/CHANGELOG.md");
    const std::string text{std::istreambuf_iterator<char>(source), {}};
    const auto lines = AppResources::changelog();
    EXPECT_EQ(lines, ChangeLog::parse(text)) << "the compiled-in file is the source's";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              (ChangeLog::Line{ChangeLog::LineKind::version, "Version " TOLLIVANE_VERSION}))
        << "the change log begins with this version";

    EXPECT_TRUE(AppResources::changelog(":/missing.md").empty());
}

}  // namespace
}  // namespace app
