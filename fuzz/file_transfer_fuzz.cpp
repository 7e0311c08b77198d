// Links: kit::transfer
//
// Feeds arbitrary bytes to a file-transfer engine as a stream of file
// messages (a type byte, a length byte, that many payload bytes), with a few
// offers registered so that replies find them. A type byte of 0xF8 or more
// makes a well-formed FileStart instead (id 1 to 8 from its low bits, batch
// 1, the length byte as the size, the payload as the path), so that the
// search soon reaches the receiving steps. The engine really receives:
// files are opened, written, completed and given up inside a receive folder
// four levels down a temporary folder of this process. Nothing may throw out
// of handle(), every offer answered must carry a text the engine allows, no
// part file may outlive the transfer, and nothing may appear in the temporary
// folder outside the receive folder. The same bytes are read as a
// user-dirs.dirs file.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/DownloadsFolder.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/OutgoingFile.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, removed when the process exits. The path
// is never destroyed: the removal at exit still needs it.
const fs::path& base()
{
    static const fs::path& folder = *new fs::path([] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tollivane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(base(), ignored);
        });
        return pattern;
    }());
    return folder;
}

void fail(const char* what, const fs::path& where)
{
    std::fprintf(stderr, "%s: %s\n", what, where.c_str());
    std::abort();
}

// Everything below `base` must be the receive folder's own, and no part file
// may be left in it.
void checkTree(const fs::path& receiveFolder)
{
    const std::string inside = receiveFolder.string() + "/";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string text = path.string();
        if (!receiveFolder.string().starts_with(text) && !text.starts_with(inside)) {
            fail("written outside the receive folder", path);
        }
        if (text.ends_with(".tollivane-part")) {
            fail("part file left behind", path);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto clock = std::make_shared<kit::ManualClock>();
    const fs::path receiveFolder = base() / "a" / "b" / "c" / "in";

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
    auto transfer = kit::FileTransfer::create(link, receiveFolder, options);
    transfer->setOnStatus([](const kit::TransferStatus&) {});
    // Flushing to the disk would only slow the search down.
    transfer->setSyncHandler([](int) { return 0; });

    std::shared_ptr<kit::OutgoingFile> offers[3];
    for (auto& offer : offers) {
        offer = std::make_shared<kit::OutgoingFile>();
        transfer->registerOutgoing(offer);
    }

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t op = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const kit::Bytes payload(data + at + 2, data + at + 2 + length);
        if (op >= 0xF8) {
            const kit::FileStart start{
                static_cast<std::uint32_t>(1 + (op & 7)),   1, data[at + 1], 0, 1,
                std::string(payload.begin(), payload.end())};
            transfer->handle(kit::RawMessage::of(start));
        } else {
            transfer->handle(kit::RawMessage{static_cast<std::uint8_t>(40 + op % 8), payload});
        }
        at += 2 + length;
    }
    for (const auto& offer : offers) {
        if (const auto reason = offer->why(); reason && reason->empty()) {
            std::abort();  // an empty reason must have become "Unknown"
        }
    }
    transfer->close();
    if (!transfer->waitForCleanUps(30) || !kit::FileTransfer::waitForDiscards(30)) {
        fail("the transfer did not settle", receiveFolder);
    }
    checkTree(receiveFolder);
    // The next input starts from an empty receive folder.
    std::error_code ignored;
    fs::remove_all(receiveFolder, ignored);

    (void)kit::parseUserDirs(std::string(reinterpret_cast<const char*>(data), size), "/home/fuzz");
    return 0;
}
