#pragma once

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"

namespace kit::test {

// An address the test writes as text; a typo fails the test instead of
// silently becoming 0.0.0.0.
inline IPAddr addr(const char* text)
{
    const auto a = IPAddr::parse(text);
    EXPECT_TRUE(a.has_value()) << text;
    return a.value_or(IPAddr());
}

}  // namespace kit::test
