#pragma once

// Header-only: widget tests that need an application of their own, as Qt
// reads its scale and its screens once when the application starts.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Util/ChildTest.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app::test {

// The child's failures, on its errors: its standard output goes nowhere.
struct FailuresToStderr : ::testing::EmptyTestEventListener
{
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed()) {
            std::cerr << result.file_name() << ":" << result.line_number() << ": "
                      << result.summary() << "\n";
        }
    }
};

// Runs `test` ("Suite.DISABLED_Name") in a child of this program whose Qt
// scales by `scale` (QT_SCALE_FACTOR), with `environment` ("NAME=value")
// besides, and fails unless it passes.
inline void runScaled(const std::string& test, const std::string& scale,
                      std::vector<std::string> environment = {})
{
    SCOPED_TRACE("QT_SCALE_FACTOR=" + scale);
    environment.push_back("QT_SCALE_FACTOR=" + scale);
    // The child's environment is this one's with these added: a variable
    // this one has too is set aside while the child starts, or the child
    // would read this one's value first.
    std::vector<std::pair<std::string, std::string>> aside;
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('='));
        if (const char* value = std::getenv(name.c_str())) {
            aside.emplace_back(name, value);
            ::unsetenv(name.c_str());
        }
    }
    const pid_t child = kit::test::ChildTest::start(test, {}, environment);
    for (const auto& [name, value] : aside) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ASSERT_GT(child, 0);
    const int status = kit::test::ChildTest::wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed at this scale (its failures above)";
}

// The environment entry that gives a child's offscreen platform one screen
// of `width` x `height` device pixels, described in a file written to
// `folder`, which must last as long as the child.
inline std::string offscreenScreen(const std::filesystem::path& folder, int width, int height)
{
    const std::filesystem::path file = folder / "screens.json";
    std::ofstream(file) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" << width
                        << R"(, "height": )" << height << "}]}";
    return "QT_QPA_PLATFORM=offscreen:configfile=" + file.string();
}

// The small screen people meet: 1024 x 768 at scale 2, so 512 x 384 points.
inline constexpr int kSmallScreenWidth = 1024;
inline constexpr int kSmallScreenHeight = 768;

// Runs `test` ("Suite.DISABLED_Name") in a child of this program on the small
// screen, and fails unless it passes.
inline void runOnSmallScreen(const std::string& test)
{
    const kit::test::TempDir folder;
    runScaled(test, "2", {offscreenScreen(folder.path(), kSmallScreenWidth, kSmallScreenHeight)});
}

// In the child: true, with its failures sent to its errors. Elsewhere false,
// and the child test does nothing.
inline bool beginChild()
{
    if (!kit::test::ChildTest::isChild()) {
        return false;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStderr);
    return true;
}

}  // namespace app::test
