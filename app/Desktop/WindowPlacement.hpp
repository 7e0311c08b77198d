#pragma once

#include <QMargins>
#include <QSize>

class QRect;
class QWidget;

namespace app {

// Where top-level windows first appear, and how large they may open: never
// larger than the available area of their screen, title bar included. The
// one rule for every window of the program: the main window, the viewers,
// the About window and every dialog and chooser. Main thread only.
namespace WindowPlacement {

// The share of its screen's available area a window other than a viewer
// takes while the window manager has not yet said how large its frame
// is: room left for a title bar and borders.
inline constexpr double kUnframedShare = 0.92;

// Moves the window so that its content area is in the middle of the
// available area of its screen (the frame the window manager adds is not
// known before the window shows).
void centreOnScreen(QWidget& window);

// The frame around the window's content: as the window system reports
// it; for a dialog not framed yet, the frame of the window it belongs
// to; on Wayland, where a compositor that draws the frame itself never
// says how large it is, an allowance for it; else (on X11 before the
// window manager framed the window) none.
QMargins frameMargins(const QWidget& window);

// `wanted` as the window's content size, limited to the available area
// of its screen less the frame (frameMargins); where no frame is known
// yet, to `unframedShare` of the area (a viewer passes the share its own
// sizing takes), and keepOnScreenWhenFramed does the rest once it is.
QSize limitedSize(const QWidget& window, QSize wanted, double unframedShare = kUnframedShare);

// A dialog or box: each time it is about to show, its size is limited
// as limitedSize does, and it is kept on the area as keepOnScreenWhenFramed
// says (by Qt, for a dialog that has its parent). A dialog whose layout fixes its size
// keeps that size: its layout must fit the room itself (availableRoom).
void keepWithinScreen(QWidget& dialog);

// The most content the window's screen has room for: its available area
// less the frame, or `unframedShare` of it while no frame is known.
// Empty without a screen.
QSize availableRoom(const QWidget& window, double unframedShare = kUnframedShare);

// Once the window manager has framed the window (on X11, after it
// shows), moves it and, where its frame is larger than the available
// area, shrinks it, so that the whole frame lies on that area. Done once:
// a window the person moves later stays where they put it. Where the
// program never learns the frame (a Wayland compositor places and
// decorates the window) nothing happens. Only for the windows Qt does not
// place itself: a QDialog that has its parent when this is called is left
// to Qt, which centres it over its parent's window and keeps it on the
// screen's available area as it shows (QDialog::adjustPosition).
void keepOnScreenWhenFramed(QWidget& window);

// From now on, on X11, the window takes the geometry the window manager
// gives it when it refuses a move or resize the program asked for (a
// tiling window manager keeps a tiled window in its tile). Elsewhere
// nothing happens.
void followWindowManager(QWidget& window);

// A minimum size for a window that opens at `size`: `least`, or up to a
// few pixels more, so that a window manager that steps a window's size
// from its minimum reaches `size` (no more than `size`). Qt asks for
// steps of the scale factor rounded (2 pixels at scale 1.5, where a
// window of 471 rows, 707 pixels, with a minimum of 248 pixels got 706
// from openbox).
QSize steppedMinimum(const QWidget& window, QSize least, QSize size);

// The available area of the window's screen, else the primary screen's;
// empty without a screen.
QRect availableArea(const QWidget& window);

}  // namespace WindowPlacement
}  // namespace app
