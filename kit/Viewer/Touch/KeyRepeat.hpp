#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "kit/Input/KeyOutput.hpp"
#include "kit/Input/WireKey.hpp"

namespace kit {

// The timing of a held key that repeats: after a first delay the key's output
// is due again at a fixed rate until the key is released. For keys whose
// source does not repeat them itself (hardware keys reported as HID usages,
// keys of the key bar). Only one key repeats at a time.
//
// Times are seconds of one monotonic clock chosen by the owner, which calls
// fire() from its own timer and sends what it returns. A plain value; its
// owner calls it from one thread.
class KeyRepeat
{
public:
    // A hardware key by its HID keyboard usage.
    struct Hardware
    {
        int usage = 0;
        bool operator==(const Hardware&) const = default;
    };
    // A key of the key bar.
    struct Bar
    {
        WireKey key;
        bool operator==(const Bar&) const = default;
    };
    using Key = std::variant<Hardware, Bar>;

    // Before the first repetition.
    static constexpr double kDelay = 0.5;
    // Between repetitions.
    static constexpr double kInterval = 1.0 / 30.0;

    // Whether a hardware key repeats: modifiers and lock keys do not.
    static bool repeats(int usage);

    // Starts repeating `key`: `outputs` are due at `now` + `delay` and then
    // every kInterval. Replaces whatever repeated before.
    void press(const Key& key, std::vector<KeyOutput> outputs, double now, double delay = kDelay);
    // Stops when `key` is the one repeating; releasing another key does not.
    void release(const Key& key);
    void stop();
    // The output to send at `now`: the repeated key's output once when a
    // repetition is due, else nothing. A late call sends one repetition, not
    // a burst of the ones it missed.
    std::vector<KeyOutput> fire(double now);

    const std::optional<Key>& key() const { return m_key; }
    const std::vector<KeyOutput>& outputs() const { return m_outputs; }
    // When the next repetition is due; nothing while no key repeats.
    std::optional<double> due() const { return m_due; }

private:
    std::optional<Key> m_key;
    std::vector<KeyOutput> m_outputs;
    std::optional<double> m_due;
};

}  // namespace kit
