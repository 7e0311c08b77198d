/*
 * Checks the table of hint texts. Every key is "Area.Member", with an area from a fixed set and a
 * capitalised member, and its text is non-empty and free of the Command and Control symbols. The
 * all() map must agree with kAll entry by entry and hold no duplicate keys. find does exact,
 * case-sensitive lookups, and the hints for viewer shortcuts quote the keys of the matching
 * binding in parentheses.
 */
#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/Input/ViewerShortcut.hpp"

#include "app/core/Hints/Hints.hpp"

namespace app {
namespace {

TEST(Hints, EveryKeyIsUniqueAndNamesItsAreaAndMember)
{
    const std::set<std::string> areas = {"Main",  "ListMenu", "Viewer", "Keys",
                                         "Files", "Options",  "Dialogs"};
    for (const hints::Hint& hint : hints::kAll) {
        SCOPED_TRACE(std::string(hint.key));
        const auto dot = hint.key.find('.');
        ASSERT_NE(dot, std::string_view::npos);
        // The part before the first dot must be one of the seven areas.
        EXPECT_TRUE(areas.count(std::string(hint.key.substr(0, dot))));
        ASSERT_LT(dot + 1, hint.key.size());
        // The cast to unsigned char keeps isupper defined for bytes above 127.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(hint.key[dot + 1])));
        EXPECT_FALSE(hint.text.empty());
        // Linux keyboards have no Command or Control symbols.
        EXPECT_EQ(hint.text.find("\u2318"), std::string_view::npos);
        EXPECT_EQ(hint.text.find("\u2303"), std::string_view::npos);
        // at() throws if a key from kAll is missing from the map.
        EXPECT_EQ(hints::all().at(hint.key), hint.text);
    }
    // A key listed twice would collapse in the map.
    EXPECT_EQ(hints::all().size(), hints::kAll.size());
}

TEST(Hints, LooksUpByKey)
{
    EXPECT_EQ(hints::find("Main.ConnectToAddress"), hints::main::kConnectToAddress);
    EXPECT_EQ(hints::find("Viewer.QualitySlowConnection"), hints::viewer::kQualitySlowConnection);
    EXPECT_EQ(hints::find("Dialogs.RenameCancel"), "Keep the name as it is.");
    EXPECT_EQ(hints::find("Keys.CtrlAltDel"), hints::keys::kCtrlAltDel);
    // Lookup is case-sensitive, so a lower-cased key finds nothing.
    EXPECT_EQ(hints::find("main.connectToAddress"), std::nullopt);
    // A key with an empty member part, and the empty key, both find nothing.
    EXPECT_EQ(hints::find("Main."), std::nullopt);
    EXPECT_EQ(hints::find(""), std::nullopt);
    // Hints appear after a delay of 5000 ms.
    EXPECT_EQ(hints::kDelayMs, 5000);
}

// A hint that names a viewer shortcut names it as its binding shows it.
TEST(Hints, ViewerShortcutsAreNamedAsTheirBindings)
{
    const struct
    {
        std::string_view hint;
        kit::ViewerShortcut shortcut;
    } hinted[] = {
        {hints::viewer::kFullScreen, kit::ViewerShortcut::fullScreen},
        {hints::viewer::kViewOnly, kit::ViewerShortcut::viewOnly},
        {hints::files::kSavePicture, kit::ViewerShortcut::savePicture},
    };
    for (const auto& h : hinted) {
        SCOPED_TRACE(std::string(h.hint));
        // The shortcut's keys, as viewerShortcutKeys gives them, must appear wrapped in
        // parentheses somewhere in the hint text.
        EXPECT_NE(h.hint.find("(" + std::string(kit::viewerShortcutKeys(h.shortcut)) + ")"),
                  std::string_view::npos);
    }
}

}  // namespace
}  // namespace app
