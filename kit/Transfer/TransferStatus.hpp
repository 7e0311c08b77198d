#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace kit {

// The progress and outcome of a file transfer, as the engine reports them to
// its status handler. A value; equal when case and fields are equal.
struct TransferStatus
{
    // File `index` of `count` of a batch, `done` of `total` bytes.
    struct Progress
    {
        bool outgoing = false;
        std::string name;
        int index = 0;
        int count = 0;
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const Progress&) const = default;
    };
    // An outgoing batch of `count` files completed.
    struct Sent
    {
        int count = 0;
        bool operator==(const Sent&) const = default;
    };
    // An incoming batch of `count` files completed into `folder`.
    struct Received
    {
        int count = 0;
        std::filesystem::path folder;
        bool operator==(const Received&) const = default;
    };
    // A batch failed, with the text to show.
    struct Failed
    {
        bool outgoing = false;
        std::string message;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Progress, Sent, Received, Failed> value;

    bool isProgress() const { return std::holds_alternative<Progress>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }

    // True for `received` and for an incoming `failed`: the statuses after
    // which no more files of that incoming batch are taken.
    bool endsIncomingBatch() const
    {
        if (std::holds_alternative<Received>(value)) {
            return true;
        }
        const auto* failed = std::get_if<Failed>(&value);
        return failed != nullptr && !failed->outgoing;
    }

    bool operator==(const TransferStatus&) const = default;
};

}  // namespace kit
