#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kit {

// One file to send. A value; equal when all fields are equal.
struct TransferItem
{
    // Where the file is read from.
    std::filesystem::path url;
    // The path the receiver is to create, components joined by "/"; the
    // first component is the name of the file or folder the user selected.
    std::string relativePath;
    // The file's size in bytes when it was listed.
    std::int64_t size = 0;

    bool operator==(const TransferItem&) const = default;
};

}  // namespace kit
