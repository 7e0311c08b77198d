#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/Subscription.hpp"

namespace kit {

// A value of a user-interface model that observers follow. It lives on the
// main thread: get, set and subscribe are called there only (checked in debug
// builds when an executor is given). Observers are called synchronously by
// set(), in the order they subscribed, and only when the value really changed
// (by operator==). An observer may set the value again, subscribe others, or
// drop any subscription, its own included, while it is being called; an
// observer dropped during a notification is not called afterwards. When an
// observer changes the value again, the observers not yet told hear only the
// newer value.
//
// Qt code includes this header too: no name in it may be one of Qt's macros
// (slots, signals, emit).
template <class T>
class Observable
{
public:
    using Observer = std::function<void(const T&)>;

    explicit Observable(T initial = T{}, const MainExecutor* executor = nullptr)
        : m_value(std::move(initial)), m_executor(executor), m_slots(std::make_shared<Slots>())
    {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const
    {
        checkThread();
        return m_value;
    }

    // Stores `value`; tells the observers when it differs from the current one.
    // Returns whether it changed.
    bool set(T value)
    {
        checkThread();
        if (value == m_value) {
            return false;
        }
        m_value = std::move(value);
        notify();
        return true;
    }

    // Stores `value` and tells the observers even when it equals the current
    // one: for values whose every assignment is news (an alert shown again).
    void replace(T value)
    {
        checkThread();
        m_value = std::move(value);
        notify();
    }

    // Adds an observer; it is not called with the current value.
    [[nodiscard]] Subscription subscribe(Observer observer)
    {
        checkThread();
        auto slot = std::make_shared<Slot>(Slot{std::move(observer), true});
        m_slots->list.push_back(slot);
        std::weak_ptr<Slots> weakSlots = m_slots;
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([weakSlots, weakSlot] {
            auto owner = weakSlots.lock();
            auto dropped = weakSlot.lock();
            if (!dropped) {
                return;
            }
            dropped->active = false;
            if (owner) {
                std::erase(owner->list, dropped);
            }
        });
    }

    std::size_t observerCount() const { return m_slots->list.size(); }

private:
    struct Slot
    {
        Observer observer;
        bool active;
    };
    struct Slots
    {
        std::vector<std::shared_ptr<Slot>> list;
        std::uint64_t changes = 0;  // counts the notifications begun
    };

    void notify()
    {
        // Observers get a copy so that a nested set() does not change what an
        // observer holds. A nested set() tells everyone of the newer value,
        // so this round ends there: the rest must not be handed an older one.
        // The slots are held here because an observer may destroy *this.
        const T current = m_value;
        const auto held = m_slots;
        const auto round = ++held->changes;
        const auto snapshot = held->list;
        for (const auto& slot : snapshot) {
            if (held->changes != round) {
                break;
            }
            if (slot->active) {
                slot->observer(current);
            }
        }
    }

    void checkThread() const { assert(m_executor == nullptr || m_executor->isMainThread()); }

    T m_value;
    const MainExecutor* m_executor;
    // Shared with the subscriptions, which may outlive the observable.
    std::shared_ptr<Slots> m_slots;
};

}  // namespace kit
