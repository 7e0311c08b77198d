#pragma once

#include <optional>
#include <vector>

#include "kit/Input/ViewGeometry.hpp"
#include "kit/Messages/ScreenInfo.hpp"

// Where a viewer window goes and how large it is, in logical pixels with the
// origin at the top left of the desktop (y grows downward).
namespace app::viewerGeometry {

using Point = kit::ViewPoint;
using Rect = kit::ViewRect;

// A window's content size in whole logical pixels.
struct Size
{
    int width = 0;
    int height = 0;

    bool operator==(const Size&) const = default;
};

// The window before it is sized to the picture.
inline constexpr int kFirstWidth = 1100;
inline constexpr int kFirstHeight = 700;
// The smallest window: the toolbar's band with its "»" button, which holds
// every item the row has no room for, over a strip of the picture. A tiling
// window manager gives a window its tile whatever it asks for, and one far
// narrower than any floating window (four columns on a 1366-pixel screen,
// eight on 1920), while Qt's Wayland windows never take a size below their
// minimum: a larger minimum would leave the window wider than its tile, its
// right part cut off. sway itself lets a person resize a tile down to
// 100 x 60.
inline constexpr int kMinWidth = 100;
inline constexpr int kMinHeight = 60;
// A new window takes at most this share of the visible area.
inline constexpr double kScreenShare = 0.92;
// The toolbar band above the picture: a 40-pixel row and a 1-pixel line.
inline constexpr int kToolbarBand = 41;
// The width reserved beside the toolbar's fixed items in the demo, in place
// of the statistics text's room.
inline constexpr double kDemoStatsRoom = 460;
// The smallest picture scale a window is sized at, for a visible area too
// small to leave room for the picture.
inline constexpr double kSmallestFactor = 0.05;
// In full screen the toolbar shows with the pointer at most this far below
// the top edge, and hides beyond the second distance.
inline constexpr double kRevealDistance = 1;
inline constexpr double kHideDistance = 81;
// Two windows whose top-left corners are closer than this on both axes are
// on top of each other.
inline constexpr double kCascadeTolerance = 1;

// The visible area a cascaded frame is kept on, and the smallest height the
// frame may be made to stay there (the title bar and the window's minimum).
struct CascadeArea
{
    Rect visible;
    double minimumHeight = 0;
};

// The frame moved down and right by `step` (the title bar's height) while
// its top-left corner lies on the corner of one of `others` (the frames of
// the other visible viewer windows, in list order); at most one step per
// other window. With an `area`, the frame is first moved inside the visible
// area as far as it fits there (a larger one is the window manager's to
// place); each step then goes right only as far as the frame has room for (a
// window as wide as the screen steps down alone), and down by a whole step,
// so that every earlier window's title bar stays in sight below the later
// ones; a frame whose bottom would pass the area's is made shorter to end
// there, and where even its minimum height would pass, the steps start
// again at the area's top. Without an area, the steps alone.
Rect cascade(Rect frame, double step, const std::vector<Rect>& others,
             const std::optional<CascadeArea>& area = std::nullopt);

// What sizing a window to its session's picture needs.
struct SizingInput
{
    Rect visible;                 // the screen's area without panels
    double devicePixelRatio = 1;  // device pixels per logical pixel
    double titleBar = 0;          // frame height less content height
    double sideBorders = 0;       // frame width less content width
    int pictureWidth = 0;         // pixels
    int pictureHeight = 0;        // pixels
    double statsRoom = 0;         // reserved beside the toolbar's fixed items
    double toolbarMinWidth = 0;   // the fixed items' width
    // Where the window system places the window and keeps its top left
    // corner as it grows, never telling the program where that is (a
    // Wayland compositor): the content size it was placed at, which the
    // window must not outgrow to stay on the screen.
    std::optional<Size> placed;
};

// The content size: the picture in logical pixels, shrunk (never enlarged)
// to fit kScreenShare of the visible area below the title bar and the
// toolbar, at least as wide as the toolbar with its statistics room (as far
// as the screen allows, borders included) and never below kMinWidth x
// kMinHeight; with a `placed` size, the picture shrunk to fit that too, and
// the window no larger than it.
Size contentSize(const SizingInput& input);
// The factor contentSize scales the picture by.
double pictureFactor(const SizingInput& input);

// The top-left corner that centres a frame of `frame` size on `visible`.
Point centred(const Rect& visible, double frameWidth, double frameHeight);

// Whether the first sizing may happen now: a picture of non-zero size, no
// display switch waiting, and a screen description (if any) of the same size.
bool readyToSize(int pictureWidth, int pictureHeight, bool displayPending,
                 const std::optional<kit::ScreenInfo>& screen);

// The toolbar's answer to a pointer at `distance` below the top edge in full
// screen: shown, hidden, or as it is.
std::optional<bool> revealToolbar(double distance, bool shown, bool menuOpen);

}  // namespace app::viewerGeometry
