#include "kit/Util/Subscription.hpp"

#include <utility>

namespace kit {

Subscription::Subscription(Subscription&& other) noexcept : m_cancel(std::move(other.m_cancel))
{
    other.m_cancel = nullptr;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_cancel = std::move(other.m_cancel);
        other.m_cancel = nullptr;
    }
    return *this;
}

void Subscription::reset()
{
    // Cleared before the call, so a cancel function that ends up here again
    // (or throws) does not run twice.
    auto cancel = std::exchange(m_cancel, nullptr);
    if (cancel) {
        cancel();
    }
}

}  // namespace kit
