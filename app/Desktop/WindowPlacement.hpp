#pragma once

#include <QMargins>
#include <QSize>

class QRect;
class QWidget;

namespace app {

// Where top-level windows first appear, and how large they may open: never
// larger than the available area of their screen, title bar included. Main
// thread only.
class WindowPlacement
{
public:
    // Moves the window so that its content area is in the middle of the
    // available area of its screen (the frame the window manager adds is not
    // known before the window shows).
    static void centreOnScreen(QWidget& window);

    // The frame around the window's content: as the window system reports
    // it; on Wayland, where a compositor that draws the frame itself never
    // says how large it is, an allowance for it; else (on X11 before the
    // window manager framed the window) none.
    static QMargins frameMargins(const QWidget& window);

    // `wanted` as the window's content size, limited to the available area
    // of its screen less the frame (frameMargins); where no frame is known
    // yet, to a share of the area (the one a new viewer window takes), and
    // keepOnScreenWhenFramed does the rest once it is.
    static QSize limitedSize(const QWidget& window, QSize wanted);

    // Once the window manager has framed the window (on X11, after it
    // shows), moves it and, where its frame is larger than the available
    // area, shrinks it, so that the whole frame lies on that area. Done once:
    // a window the person moves later stays where they put it. Where the
    // program never learns the frame (a Wayland compositor places and
    // decorates the window) nothing happens.
    static void keepOnScreenWhenFramed(QWidget& window);

    // From now on, on X11, the window takes the geometry the window manager
    // gives it when it refuses a move or resize the program asked for (a
    // tiling window manager keeps a tiled window in its tile). Elsewhere
    // nothing happens.
    static void followWindowManager(QWidget& window);

    // The available area of the window's screen, else the primary screen's;
    // empty without a screen.
    static QRect availableArea(const QWidget& window);
};

}  // namespace app
