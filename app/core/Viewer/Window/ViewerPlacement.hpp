#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "kit/Messages/ScreenInfo.hpp"

#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {

class WindowGeometry;

// Where a viewer window goes and how large it is. The first picture that
// agrees with the screen's description (viewerGeometry::readyToSize) sizes
// the window once: the content as large as the picture where the visible
// area allows, never narrower than the toolbar needs where the screen has
// room for it, centred on the visible area; a window in full screen or
// maximised keeps its size. A window is moved off the other viewer windows
// (cascaded) when it is shown and when it is sized, and kept wholly on the
// visible area of its screen: a cascaded window that would pass the bottom
// edge is made shorter (viewerGeometry::cascade).
//
// Where the window system places windows itself (Wayland), the program
// neither centres nor cascades them; a window sized before it shows is
// placed there at that size, and a window already shown never grows past
// the size it was placed at: it stays where it was put, and only a window
// no larger than one that fitted there surely fits.
//
// Drives its window through WindowGeometry, which must outlive it. Main
// thread only.
class ViewerPlacement final
{
public:
    // The frames of the other visible viewer windows, asked at each cascade.
    using OtherFrames = std::function<std::vector<viewerGeometry::Rect>()>;

    // `toolbarMinWidth` is the toolbar's fixed items' width, `statsRoom` the
    // width kept beside them when the window is sized (the statistics
    // text's, or the demo's).
    ViewerPlacement(WindowGeometry& window, OtherFrames others, double toolbarMinWidth,
                    double statsRoom);

    bool isSized() const { return m_sized; }
    // The session's picture or screen description changed.
    void pictureChanged(int width, int height, bool displayPending,
                        const std::optional<kit::ScreenInfo>& screen);
    void cascade();

private:
    void sizeTo(int width, int height);

    WindowGeometry& m_window;
    const OtherFrames m_others;
    const double m_toolbarMinWidth;
    const double m_statsRoom;
    bool m_sized = false;
};

}  // namespace app
