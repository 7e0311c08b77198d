#include "kit/Viewer/Touch/KeyRepeat.hpp"

#include <utility>

namespace kit {
namespace {

constexpr int kFirstModifierUsage = 224;
constexpr int kLastModifierUsage = 231;
constexpr int kCapsLockUsage = 57;
constexpr int kScrollLockUsage = 71;
constexpr int kNumLockUsage = 83;

}  // namespace

bool KeyRepeat::repeats(int usage)
{
    if (usage >= kFirstModifierUsage && usage <= kLastModifierUsage) {
        return false;
    }
    return usage != kCapsLockUsage && usage != kScrollLockUsage && usage != kNumLockUsage;
}

void KeyRepeat::press(const Key& key, std::vector<KeyOutput> outputs, double now, double delay)
{
    m_key = key;
    m_outputs = std::move(outputs);
    m_due = now + delay;
}

void KeyRepeat::release(const Key& key)
{
    if (m_key == key) {
        stop();
    }
}

void KeyRepeat::stop()
{
    m_key.reset();
    m_outputs.clear();
    m_due.reset();
}

std::vector<KeyOutput> KeyRepeat::fire(double now)
{
    // Written so that a time that is not a number fires nothing and leaves
    // the schedule as it was.
    if (!m_due || !(now >= *m_due)) {
        return {};
    }
    const double next = *m_due + kInterval;
    m_due = now < next ? next : now + kInterval;
    return m_outputs;
}

}  // namespace kit
