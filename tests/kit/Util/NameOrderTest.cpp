#include <compare>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/Util/NameOrder.hpp"

namespace kit {
namespace {

TEST(NameOrder, IgnoresCaseButNotAccents)
{
    for (const char* locale : {"en", "de", "fr", "root", "en_US_POSIX"}) {
        SCOPED_TRACE(locale);
        const auto order = NameOrder::forLocale(locale);
        EXPECT_EQ(order("alpha", "Beta"), std::weak_ordering::less);
        EXPECT_EQ(order("Beta", "alpha"), std::weak_ordering::greater);
        EXPECT_EQ(order("beta", "BETA"), std::weak_ordering::equivalent);
        EXPECT_EQ(order("Zed", "zed"), std::weak_ordering::equivalent);
        EXPECT_NE(order("resume", "r\u00e9sum\u00e9"), std::weak_ordering::equivalent);
        EXPECT_EQ(order("", "a"), std::weak_ordering::less);
    }
}

TEST(NameOrder, FollowsTheLanguage)
{
    // Swedish puts "ä" after "z"; German sorts it with "a".
    EXPECT_EQ(NameOrder::forLocale("sv")("\u00e4ngel", "zebra"), std::weak_ordering::greater);
    EXPECT_EQ(NameOrder::forLocale("de")("\u00e4ngel", "zebra"), std::weak_ordering::less);
    // Numbers and letters as people expect, not as bytes: "b" between "a" and
    // "C" although "C" is a smaller byte.
    const auto order = NameOrder::forLocale("en");
    EXPECT_EQ(order("b", "C"), std::weak_ordering::less);
    EXPECT_EQ(order("a", "b"), std::weak_ordering::less);
}

TEST(NameOrder, TheProcessLocaleIgnoresCase)
{
    // Whatever the locale of the test run (C included), case never decides.
    const auto order = NameOrder::locale();
    EXPECT_EQ(order("alpha", "Beta"), std::weak_ordering::less);
    EXPECT_EQ(order("beta", "Beta"), std::weak_ordering::equivalent);
}

TEST(NameOrder, IllFormedTextIsOrderedWithoutFailing)
{
    const auto order = NameOrder::locale();
    const std::string_view broken("\xff\xfe", 2);
    EXPECT_EQ(order(broken, broken), std::weak_ordering::equivalent);
    (void)order(broken, "a");
}

}  // namespace
}  // namespace kit
