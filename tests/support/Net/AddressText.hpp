#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetInterface.hpp"

namespace kit::test {

// An address the test writes as text; a typo fails the test instead of
// silently becoming 0.0.0.0.
inline IPAddr addr(const char* text)
{
    const auto a = IPAddr::parse(text);
    EXPECT_TRUE(a.has_value()) << text;
    return a.value_or(IPAddr());
}

// One interface entry with its address and mask written as text.
inline NetInterface netInterface(const char* name, const char* address,
                                 std::optional<const char*> mask, bool up = true,
                                 bool loopback = false)
{
    return NetInterface{name, addr(address), mask ? std::optional(addr(*mask)) : std::nullopt, up,
                        loopback};
}

}  // namespace kit::test
