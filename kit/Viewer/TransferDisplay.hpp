#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// One state of a viewer's file-transfer line: what it says, whether it reports
// a failure, whether a click opens `folder`, and the fraction done (0...1)
// when it shows a progress bar. A plain value.
struct TransferDisplay
{
    std::string text;
    bool isError = false;
    bool isLink = false;
    std::optional<std::filesystem::path> folder;
    std::optional<double> progress;

    bool operator==(const TransferDisplay&) const = default;
};

}  // namespace kit
