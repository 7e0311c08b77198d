#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Clipboard/Pasteboard.hpp"

namespace kit::test {

// An in-memory clipboard. copy() plays another application copying; reads go
// through ClipboardRelay::readText like the app's adapter. Header-only: the
// support library links the utilities alone.
class FakePasteboard final : public Pasteboard
{
public:
    // Another application puts `text` (or no text) with these types.
    void copy(std::optional<std::string> text, std::vector<std::string> types = {"text/plain"})
    {
        m_text = std::move(text);
        m_types = std::move(types);
        ++m_changeCount;
    }

    // The platform tells of the same contents again, as Wayland does when
    // the keyboard moves to another of the program's windows: the count moves
    // though nobody copied anything.
    void announceAgain() { ++m_changeCount; }

    std::int64_t changeCount() const override { return m_changeCount; }

    std::optional<std::string> readText() override
    {
        ++m_reads;
        return ClipboardRelay::readText([this] { return m_changeCount; },
                                        [this] { return m_types; },
                                        [this] {
                                            auto text = m_text;
                                            if (duringRead) {
                                                // Runs once: plays a change racing this read.
                                                std::exchange(duringRead, nullptr)();
                                            }
                                            return text;
                                        });
    }

    bool write(const std::string& text) override
    {
        ++m_writes;
        if (failWrites) {
            return false;
        }
        copy(text);
        return true;
    }

    const std::optional<std::string>& text() const { return m_text; }
    int reads() const { return m_reads; }
    int writes() const { return m_writes; }

    bool failWrites = false;
    // Called once inside the next text read.
    std::function<void()> duringRead;

private:
    std::optional<std::string> m_text;
    std::vector<std::string> m_types;
    std::int64_t m_changeCount = 0;
    int m_reads = 0;
    int m_writes = 0;
};

}  // namespace kit::test
