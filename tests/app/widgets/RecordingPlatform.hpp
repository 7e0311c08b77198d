#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/QtAppPlatform.hpp"

namespace app::test {

// The Qt platform with real windows, which records instead of ending the
// event loop or the process.
class RecordingPlatform final : public QtAppPlatform
{
public:
    void terminate() override { ++terminations; }
    void printLine(std::string_view line) override { lines.emplace_back(line); }
    void exit(int code) override { exits.push_back(code); }

    int terminations = 0;
    std::vector<std::string> lines;
    std::vector<int> exits;
};

}  // namespace app::test
