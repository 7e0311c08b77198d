#pragma once

#include <cstddef>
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
    // The bytes of `text` that give a file's name (from `nameStart`,
    // `nameSize` long; none when 0): a line too narrow for the whole text
    // gives up the name first, so that the figures after it stay whole.
    std::size_t nameStart = 0;
    std::size_t nameSize = 0;

    bool operator==(const TransferDisplay&) const = default;
};

}  // namespace kit
