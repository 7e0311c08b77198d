/*
 * Checks that secureRandomBytes returns the asked length, differs between calls, is not all zero,
 * and handles zero.
 */
#include <gtest/gtest.h>

#include "kit/Crypto/SecureRandom.hpp"

namespace kit {
namespace {

TEST(SecureRandomTest, GivesFreshBytesOfTheAskedLength)
{
    const Bytes a = secureRandomBytes(32);
    const Bytes b = secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(32));
    EXPECT_TRUE(secureRandomBytes(0).empty());
}

}  // namespace
}  // namespace kit
