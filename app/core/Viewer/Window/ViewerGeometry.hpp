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

// The window before it is sized to the picture, and the smallest it gets
// (the toolbar's minimum width may raise the width).
inline constexpr int kFirstWidth = 1100;
inline constexpr int kFirstHeight = 700;
inline constexpr int kMinWidth = 480;
inline constexpr int kMinHeight = 320;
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

// A window's frame size and the visible area of its screen, which the frame
// is kept inside when it is placed.
struct FrameBounds
{
    Rect visible;
    double frameWidth = 0;
    double frameHeight = 0;
};

// The top-left corner that puts the frame wholly inside the visible area,
// moved no more than it must. On an axis where the frame is larger than the
// area it is left as it is, for the window manager to place.
Point keptInside(Point corner, const FrameBounds& bounds);

// The window's top-left corner moved down and right by `step` (the title
// bar's height) while it lies on the corner of one of `others` (the frames
// of the other visible viewer windows, in list order); at most one step per
// other window. With `bounds`, the corner given is first kept inside the
// visible area; each step then goes right only as far as the frame has room
// for (a window as wide as the screen steps down alone), and down by a whole
// step even past the bottom edge, as window managers allow, so that every
// earlier window's title bar stays in sight below the later ones. A step
// that would take the title bar itself off the area starts again at the
// area's top.
Point cascade(Point corner, double step, const std::vector<Rect>& others,
              const std::optional<FrameBounds>& bounds = std::nullopt);

// The smallest content width of a viewer window: the toolbar's minimum width,
// and at least kMinWidth, where the screen leaves room for it; where `room`
// (the screen's visible width less the window's side borders) is narrower,
// that room, and the toolbar moves the items that do not fit into its "»"
// menu. A window is never wider than its screen.
int minimumWidth(double toolbarMinWidth, double room);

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
    Size minimum{kMinWidth, kMinHeight};
    // Where the window system places the window and keeps its top left
    // corner as it grows, never telling the program where that is (a
    // Wayland compositor): the content size it was placed at, which the
    // window must not outgrow to stay on the screen.
    std::optional<Size> placed;
};

// The content size: the picture in logical pixels, shrunk (never enlarged)
// to fit kScreenShare of the visible area below the title bar and the
// toolbar, at least as wide as the toolbar with its statistics room (as far
// as the screen allows, borders included) and never below `minimum`; with a
// `placed` size, the picture shrunk to fit that too, and the window no
// larger than it.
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
