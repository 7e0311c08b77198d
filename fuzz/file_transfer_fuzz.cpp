// Links: kit::transfer
//
// Feeds arbitrary bytes to a file-transfer engine as a stream of file
// messages (a type byte, a length byte, that many payload bytes), with a few
// offers registered so that replies find them. Nothing may throw out of
// handle(), and every offer answered must carry a text the engine allows. The
// same bytes are read as a user-dirs.dirs file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "kit/Transfer/DownloadsFolder.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/OutgoingFile.hpp"
#include "kit/Util/MonotonicClock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto clock = std::make_shared<kit::ManualClock>();
    kit::FileTransfer::Link link;
    link.send = [](kit::RawMessage) {};
    link.isClosed = [] { return false; };
    kit::FileTransfer::Options options;
    options.clock = clock;
    options.refusal = [](std::uint32_t batch) -> std::optional<std::string> {
        if (batch % 2 == 0) {
            return std::string("This viewer did not ask for files.");
        }
        return std::nullopt;
    };
    auto transfer = kit::FileTransfer::create(link, "/nonexistent/tollivane-fuzz", options);
    transfer->setOnStatus([](const kit::TransferStatus&) {});

    std::shared_ptr<kit::OutgoingFile> offers[3];
    for (auto& offer : offers) {
        offer = std::make_shared<kit::OutgoingFile>();
        transfer->registerOutgoing(offer);
    }

    std::size_t at = 0;
    while (at + 2 <= size) {
        const auto type = static_cast<std::uint8_t>(40 + data[at] % 8);
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        kit::RawMessage message{type, kit::Bytes(data + at + 2, data + at + 2 + length)};
        transfer->handle(message);
        at += 2 + length;
    }
    for (const auto& offer : offers) {
        if (const auto reason = offer->why(); reason && reason->empty()) {
            std::abort();  // an empty reason must have become "Unknown"
        }
    }
    transfer->close();
    // Folder clean-up runs on the engine's queues and holds it until done;
    // let it finish so that nothing of this input is left for the next.
    std::weak_ptr<kit::FileTransfer> gone = transfer;
    transfer.reset();
    while (!gone.expired()) {
        std::this_thread::yield();
    }

    (void)kit::parseUserDirs(std::string(reinterpret_cast<const char*>(data), size), "/home/fuzz");
    return 0;
}
