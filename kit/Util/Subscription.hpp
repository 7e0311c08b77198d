#pragma once

#include <functional>

namespace kit {

// Ownership of one registration (an observer, a listener): destroying or
// resetting the subscription ends it. Move-only. It is safe to drop a
// subscription from inside the notification it delivers.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ~Subscription() { reset(); }

    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the registration now; later calls do nothing.
    void reset();
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

}  // namespace kit
