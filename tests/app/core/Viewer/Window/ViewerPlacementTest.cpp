#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ViewerPlacement.hpp"
#include "app/core/Viewer/Window/WindowGeometry.hpp"

namespace app {
namespace {

namespace geo = viewerGeometry;

constexpr double kTitleBar = 27;
constexpr double kSides = 2;

// A window with a 27-pixel title bar and 1-pixel side borders on a screen
// of `screen` size, placed by the program (X11) or by the window system
// (Wayland, where it also records whether it has shown).
class FakeWindow final : public WindowGeometry
{
public:
    explicit FakeWindow(geo::Rect screen, bool compositor = false)
        : m_screen(screen), m_compositor(compositor)
    {}

    bool inFullScreen() const override { return false; }
    bool windowMaximized() const override { return false; }
    bool windowVisible() const override { return shown; }
    std::optional<geo::Rect> visibleArea() const override { return m_screen; }
    double windowDevicePixelRatio() const override { return 1; }
    geo::Rect frame() const override
    {
        return geo::Rect{corner.x, corner.y, content.width + kSides, content.height + kTitleBar};
    }
    double titleBarHeight() const override { return kTitleBar; }
    double sideBorders() const override { return kSides; }
    bool systemPlaced() const override { return m_compositor; }
    std::optional<geo::Size> placedContent() const override
    {
        return m_compositor && shown ? std::optional(content) : std::nullopt;
    }
    void sizedToPicture() override
    {
        ++sizedCalls;
        shown = true;
    }
    void setContentSize(geo::Size size) override { content = size; }
    void moveFrame(geo::Point to) override
    {
        corner = to;
        ++moves;
    }

    geo::Size content{1100, 700};
    geo::Point corner{0, 0};
    bool shown = false;
    int sizedCalls = 0;
    int moves = 0;

private:
    geo::Rect m_screen;
    bool m_compositor;
};

constexpr double kToolbar = 700;
constexpr double kStatsRoom = 460;

// Four viewers of a 2400 x 1500 host at 1366 x 768, each shown, then sized
// by its first picture, as the program opens them one after another: each
// lies wholly on the screen, one title bar below the one before, as far
// right as there is room. The third and fourth used to run 23 and 50 pixels
// past the bottom edge.
TEST(ViewerPlacementTest, CascadedViewersOfALargeHostLieWhollyOnASmallScreen)
{
    const geo::Rect screen{0, 0, 1366, 768};
    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::vector<std::unique_ptr<ViewerPlacement>> placements;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        windows.push_back(std::make_unique<FakeWindow>(screen));
        FakeWindow& window = *windows.back();
        const auto others = [&windows, &window] {
            std::vector<geo::Rect> frames;
            for (const auto& other : windows) {
                if (other.get() != &window && other->shown) {
                    frames.push_back(other->frame());
                }
            }
            return frames;
        };
        placements.push_back(
            std::make_unique<ViewerPlacement>(window, others, kToolbar, kStatsRoom));
        window.corner = geo::centred(screen, window.frame().width, window.frame().height);
        placements.back()->cascade();
        window.shown = true;
        placements.back()->pictureChanged(2400, 1500, false, std::nullopt);
    }
    // 2400 x 1500 shrunk by (768 * 0.92 - 27 - 41) / 1500 to 1022 x 639,
    // widened to the toolbar's 1160, the band and the frame added.
    const std::vector<geo::Rect> frames = {
        {102, 31, 1162, 707}, {129, 58, 1162, 707}, {156, 85, 1162, 683}, {183, 112, 1162, 656}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const geo::Rect frame = windows[i]->frame();
        EXPECT_EQ(frame, frames[i]);
        EXPECT_LE(frame.y + frame.height, screen.height) << "the bottom on the screen";
        EXPECT_LE(frame.x + frame.width, screen.width) << "the right edge on the screen";
    }
}

// A Wayland compositor maps a window where it chooses, at the size the
// window has then: a window sized before it shows takes the whole size the
// screen allows; one shown already never outgrows the size it was placed at.
// The program's moves do nothing there, and it makes none. The window hears
// of the sizing once, so that one held back may show.
TEST(ViewerPlacementTest, AWindowTheCompositorPlacesIsSizedBeforeItShowsAndNeverOutgrowsItsPlace)
{
    const geo::Rect output{0, 0, 1920, 1080};
    struct Case
    {
        const char* name;
        bool shown;
        geo::Size before;
        geo::Size after;
    };
    const Case cases[] = {
        // By (1080 * 0.92 - 27 - 41) / 1500 = 0.617: 1481 x 926 and the band.
        {"not shown yet: the screen's share", false, {1100, 700}, {1481, 967}},
        // By (700 - 41) / 1500 = 0.439: 1054 x 659, widened to the toolbar.
        {"shown: within the size it was placed at", true, {1166, 700}, {1160, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window(output, true);
        window.content = c.before;
        window.shown = c.shown;
        ViewerPlacement placement(
            window, [] { return std::vector<geo::Rect>{}; }, kToolbar, kStatsRoom);
        placement.cascade();
        placement.pictureChanged(2400, 1500, false, std::nullopt);
        placement.pictureChanged(2400, 1500, false, std::nullopt);
        EXPECT_EQ(window.content, c.after);
        EXPECT_EQ(window.moves, 0);
        EXPECT_EQ(window.sizedCalls, 1);
    }
}

}  // namespace
}  // namespace app
