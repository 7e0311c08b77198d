#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {
namespace {

// The records of a combination as they go on the wire, one payload each.
std::vector<Bytes> payloads(KeyCombo combo)
{
    std::vector<Bytes> result;
    for (const Key& key : messages(combo)) {
        result.push_back(payloadOf(key));
    }
    return result;
}

TEST(KeyCombo, CtrlAltDelAndPrintScreenOnTheWire)
{
    // vk and scan little-endian, then bit 1 up and bit 2 extended.
    EXPECT_EQ(payloads(KeyCombo::ctrlAltDel), (std::vector<Bytes>{
                                                  {0xA2, 0x00, 0x1D, 0x00, 0x00},  // Ctrl down
                                                  {0xA4, 0x00, 0x38, 0x00, 0x00},  // Alt down
                                                  {0x2E, 0x00, 0x53, 0x00, 0x02},  // Delete down
                                                  {0x2E, 0x00, 0x53, 0x00, 0x03},  // Delete up
                                                  {0xA4, 0x00, 0x38, 0x00, 0x01},  // Alt up
                                                  {0xA2, 0x00, 0x1D, 0x00, 0x01},  // Ctrl up
                                              }));
    EXPECT_EQ(payloads(KeyCombo::printScreen), (std::vector<Bytes>{
                                                   {0x2C, 0x00, 0x37, 0x00, 0x02},
                                                   {0x2C, 0x00, 0x37, 0x00, 0x03},
                                               }));
}

TEST(KeyCombo, MenuOrderTitlesAndBalancedKeys)
{
    const std::vector<std::string> expectedTitles = {
        "Windows key",          "Alt+Tab",     "Ctrl+Alt+Del", "Ctrl+Shift+Esc (Task Manager)",
        "Win+D (show desktop)", "Win+R (Run)", "Alt+F4",       "Print Screen"};
    ASSERT_EQ(kAllKeyCombos.size(), expectedTitles.size());
    for (std::size_t i = 0; i < kAllKeyCombos.size(); ++i) {
        const KeyCombo combo = kAllKeyCombos[i];
        SCOPED_TRACE(expectedTitles[i]);
        EXPECT_EQ(title(combo), expectedTitles[i]);
        // Downs in key order, then the same keys up in reverse order.
        const auto list = keys(combo);
        const std::vector<Key> sent = messages(combo);
        ASSERT_EQ(sent.size(), list.size() * 2);
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(sent[k], list[k].message(false));
            EXPECT_EQ(sent[sent.size() - 1 - k], list[k].message(true));
        }
    }
}

}  // namespace
}  // namespace kit
