// Links: kit::clipboard kit::messages
//
// Text copied on the remote computer, as a host sends it: the bytes are a
// Clipboard record's payload, decoded as the session decodes it and handed to
// the clipboard relay as text from one of two sessions. The first byte
// chooses whether sharing is on. The decoded text must be well-formed UTF-8;
// the relay must put it on the clipboard and pass it to the other session,
// and only the other, exactly when sharing is on and the text is neither
// empty nor longer than the limit in UTF-16 code units, counted here on its
// own; and the next look at the clipboard must send nothing back. Texts at
// the limit (a megabyte) would make every run slow: the relay's tests take
// those.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Clipboard/Pasteboard.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/Utf8.hpp"
#include "kit/Wire/WireReader.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The calling thread is the main thread; the relay's polling timer never
// fires, the harness looks at the clipboard itself.
class ThisThread final : public kit::MainExecutor
{
public:
    void post(Task task) override { task(); }
    kit::TimerHandle postAfter(double /*seconds*/, Task /*task*/) override
    {
        return kit::TimerHandle::make();
    }
    bool isMainThread() const override { return true; }
};

class Board final : public kit::Pasteboard
{
public:
    std::int64_t changeCount() const override { return count; }
    std::optional<std::string> readText() override { return text; }
    bool write(const std::string& written) override
    {
        text = written;
        ++count;
        ++writes;
        return true;
    }

    std::optional<std::string> text;
    std::int64_t count = 0;
    int writes = 0;
};

class Session final : public kit::ClipboardPeer
{
public:
    void sendText(const std::string& text) override { sent.push_back(text); }
    std::vector<std::string> sent;
};

// UTF-16 code units of well-formed UTF-8: two for a four-byte sequence.
std::size_t utf16Units(const std::string& text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool enabled = (data[0] & 1) == 0;
    const kit::Bytes payload(data + 1, data + size);

    kit::WireReader reader(payload);
    const std::string text = kit::Clipboard::decode(reader).text;
    check(kit::isValidUtf8(
        kit::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));

    const auto board = std::make_shared<Board>();
    const auto relay = kit::ClipboardRelay::create(board, std::make_shared<ThisThread>(), enabled);
    const auto from = std::make_shared<Session>();
    const auto other = std::make_shared<Session>();
    relay->registerPeer(from);
    relay->registerPeer(other);

    const std::size_t units = utf16Units(text);
    check(kit::ClipboardRelay::utf16Length(text) ==
          std::min(units, kit::ClipboardRelay::kMaxLength + 1));
    relay->applyRemote(text, from.get());
    const bool applies = enabled && !text.empty() && units <= kit::ClipboardRelay::kMaxLength;
    check(board->writes == (applies ? 1 : 0));
    check(from->sent.empty());
    if (applies) {
        check(board->text == text);
        check(other->sent == std::vector<std::string>{text});
    } else {
        check(other->sent.empty());
    }
    relay->poll();
    check(from->sent.empty() && other->sent.size() <= 1);
    relay->unregisterPeer(from.get());
    relay->unregisterPeer(other.get());
    return 0;
}
