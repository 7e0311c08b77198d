/*
 * Checks the quality preset menu. It has four names in order from least data to sharpest picture,
 * with every Quality appearing once. It also checks the name and hint lookups, where
 * qualityFrom(9) gives the slow connection preset.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/QualityPresets.hpp"

namespace kit {
namespace {

TEST(QualityPresets, MenuFromTheLeastDataToTheSharpestPicture)
{
    std::vector<std::string> names;
    // A set keeps only distinct qualities, so a repeated quality would leave fewer than four.
    std::set<Quality> qualities;
    for (const auto& preset : quality_presets::kMenu) {
        names.emplace_back(preset.name);
        qualities.insert(preset.quality);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Slow connection", "Speed", "Balanced", "Best quality"}));
    EXPECT_EQ(qualities.size(), 4u) << "every quality once";

    EXPECT_EQ(quality_presets::name(Quality::balanced), "Balanced");
    EXPECT_EQ(quality_presets::name(qualityFrom(9)), "Slow connection");
    EXPECT_EQ(quality_presets::hint(Quality::speed),
              "A quick picture, a little less sharp. Good for Wi-Fi or a network that is a bit "
              "slow.");
}

}  // namespace
}  // namespace kit
