#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/PictureLayout.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Util/Subscription.hpp"

#include "app/Viewer/Keys/RemoteKeys.hpp"
#include "app/Viewer/Picture/FlushedAreaSync.hpp"
#include "app/Viewer/Picture/PicturePainter.hpp"
#include "app/Viewer/Picture/RemoteCursor.hpp"
#include "app/Viewer/Picture/X11PicturePut.hpp"
#include "app/core/Viewer/Input/PictureGeometry.hpp"
#include "app/core/Viewer/Input/RemoteInput.hpp"

class QDropEvent;
class QSinglePointEvent;
class QMimeData;

namespace kit {
class RemoteSession;
}

namespace app {

class KeyboardLayout;

// The view of a viewer window that shows the remote screen and turns the
// local pointer, wheel, keys and dropped files into input for it. One per
// viewer window for the life of the window. It shows whatever session the
// value it observes holds (the window's state: a successor after a
// reconnect), so pictures and input move to a new session the moment the
// value changes, with nothing else to call.
//
// The picture: each new picture the session delivers is shown in the step
// that delivers it, and only the rects that changed. On X11 with the
// picture in shared memory and shown at one remote pixel per device pixel,
// on a window whose pixels are the buffer's, the X server puts those rects
// from the session's buffer onto the window itself (X11PicturePut), except
// where widgets lie over the view, which Qt paints; elsewhere, and for good
// once the server refused a put, they are repainted straight from the session's surface
// (PicturePainter), and once the main thread is free after a paint,
// FlushedAreaSync lets the next frame paint without a wait for the X server.
// Qt's own copy of the view (its backing store) is then older than the
// screen, so a move of the view or an exposure of the window repaints the
// whole view before Qt shows that copy.
// It is fitted to the view (keeping its aspect, centred) or, with fit off,
// drawn at one remote pixel per device pixel and centred in a view at least
// as large as the picture, which the enclosing PictureScrollView scrolls.
// Outside the picture the view is black. The remote pointer's shape
// (RemoteCursor) is the view's cursor while input is sent.
//
// Input (RemoteInput): pointer and wheel events go to the session over the
// picture; keys reach the view through its own key events or through
// handleKey(), which the window's key routing may call for keys meant for
// the remote computer, and RemoteKeys turns them into key input.
// Control+Super with F, V or S are the viewer's own shortcuts and go to the
// callbacks instead. Tab and Backtab are the remote computer's too, but
// while input is off they move the focus on, to the toolbar, and Tab does
// not stop here.
//
// Its file is long (over 700 lines) because Qt hands one widget its paint,
// resize, pointer, wheel, key and drag-and-drop events; each handler is
// short and passes its work to the pieces named above.
//
// The owner (the window) sets the callbacks, `fit`, `smooth` and the key
// mapper's options from the settings, and calls pictureChanged() when the
// session's picture size or cursor change. Main thread only.
class RemoteView final : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void()> toggleFullScreen;
        std::function<void()> toggleViewOnly;
        std::function<void()> savePicture;
        std::function<void(std::vector<std::filesystem::path> files)> dropFiles;
    };

    using SessionValue = kit::Observable<std::shared_ptr<kit::RemoteSession>>;

    // Shows and drives the session `session` holds, now and after every
    // change. The value must hold a session at all times; the view may
    // outlive it. `layout` is the keyboard the key events come from.
    RemoteView(SessionValue& session, KeyboardLayout& layout, QWidget* parent = nullptr);
    ~RemoteView() override;

    const std::shared_ptr<kit::RemoteSession>& session() const { return m_session; }

    void setCallbacks(Callbacks callbacks);

    bool fit() const { return m_fit; }
    // A change re-lays-out the view and its scroll view.
    void setFit(bool fit);
    bool smooth() const { return m_smooth; }
    // Followed by updateFilters().
    void setSmooth(bool smooth) { m_smooth = smooth; }
    bool sendsInput() const { return m_input.sendsInput(); }
    // Off: held keys and buttons are forgotten (not released remotely) and
    // the system arrow shows; on: the remote pointer shape shows again.
    void setSendsInput(bool on);
    // Whether Tab stops at the picture while it sends nothing: in full
    // screen, where the toolbar covers the picture until the focus is back
    // there. It always does while it sends input.
    void setTabStop(bool on);
    kit::KeyMapper& mapper() { return m_input.mapper(); }

    // Takes over the session's picture size and refreshes the cursor.
    void pictureChanged();
    // Chooses the scaling filters for the current layout and `smooth`.
    void updateFilters();
    // Rebuilds the cursor when its shape, size or the backing scale changed.
    void updateCursor();

    // Where the picture lies in the view, on the device pixels it is painted
    // on, within those its window has; nothing without a picture size or
    // with an empty view. Painting and the pointer both go through it.
    std::optional<kit::PictureLayout> pictureLayout() const;
    // The session's picture size when it has one, else the last one shown.
    int pictureWidth() const;
    int pictureHeight() const;
    // Device pixels per point: the window's, else the primary screen's,
    // else 2.
    double windowDevicePixelRatio() const;
    const QCursor& remoteCursor() const { return m_cursor.cursor(); }

    // Handles one key press or release meant for the remote computer. True
    // when it was used (sent, or a viewer shortcut) and must go no further.
    bool handleKey(QKeyEvent* event);

    // The file paths among the dragged items; empty when there are none.
    static std::vector<std::filesystem::path> droppedFiles(const QMimeData* mime);

signals:
    // The picture size or the fit changed: the scroll view sizes the view
    // anew.
    void layoutNeeded();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sets the focus policy for what it sends and whether it is a Tab stop.
    void updateFocusPolicy();
    // Shows and drives `session` from now on: its pictures come here instead
    // of the previous session's, its current picture is shown at once, and
    // the next pointer move is sent whatever the last one was.
    void follow(std::shared_ptr<kit::RemoteSession> session);
    void showPicture(const std::shared_ptr<kit::PixelSurface>& surface,
                     const std::vector<kit::FrameSurface::Rect>& changed);
    // Has the X server put `area` (view points) of the picture on the
    // screen, with Qt repainting the parts that widgets lie over; false when
    // it cannot (then nothing was done).
    bool putOnScreen(const std::shared_ptr<kit::PixelSurface>& surface, const QRegion& area);
    // The area of the view (its points) that other widgets of its window
    // lie over.
    QRegion coveredByWidgets() const;
    void button(QMouseEvent* event, bool down, std::optional<kit::ViewPoint> point = {});
    // Lets go remotely of the buttons whose press was sent and that the
    // event says are up: their release never reached the view.
    void releaseLostButtons(const QMouseEvent& event, kit::ViewPoint point);
    // Takes a pointer event the window got that is the view's: the view is
    // the widget under the pointer's device pixel (Qt rounded its position
    // past the view's edge), or a press it took so is held.
    bool takeFromWindow(QEvent* windowEvent);
    // Shows the view's cursor on the window, where Qt shows the window's.
    void showCursorAtWindowEdge();
    // Whether the pointer is on the view's pixels at the window's edge, with
    // Qt holding the window as the widget under it.
    bool pointerAtWindowEdge() const;
    bool acceptsDrop(const QMimeData* mime) const;
    // Where the view's top-left corner lies in its window.
    kit::ViewPoint originInWindow() const;
    // The window's size in device pixels as the window system has it; none
    // before it has a platform window.
    std::optional<kit::ViewSize> windowPixels() const;
    // The view's size within the device pixels of its window
    // (PictureGeometry::shownSize).
    kit::ViewSize shownSize() const;
    // Follows the exposures of the view's window from now on.
    void watchWindow();
    // The point of the picture the event's pointer sends
    // (PictureGeometry::pointerPoint), in the view's points.
    kit::ViewPoint pointerPoint(const QSinglePointEvent& event) const;
    kit::ModifierFlags pointerModifiers(Qt::KeyboardModifiers modifiers) const;
    void checkDevicePixelRatio();
    // Takes over the session's picture size; true when it changed.
    bool takePictureSize();

    std::shared_ptr<kit::RemoteSession> m_session;
    kit::Subscription m_sessionWatch;
    RemoteInput m_input;
    KeyboardLayout& m_layout;
    RemoteKeys m_keys{m_layout, m_input};
    Callbacks m_callbacks;
    bool m_fit = true;
    bool m_smooth = true;
    bool m_tabStop = false;
    QSize m_shownSize;
    PicturePainter m_painter;
    FlushedAreaSync m_flushSync{*this};
    std::unique_ptr<X11PicturePut> m_put;
    // The window whose exposures repaint the view once puts began, and
    // tell of its size in device pixels.
    QPointer<QWindow> m_watchedWindow;
    bool m_putting = false;
    std::optional<kit::ViewSize> m_windowPixels;
    // The window widget whose pointer events may be the view's.
    QPointer<QWidget> m_pointerWindow;
    // The last move the window got was on the view's pixels.
    bool m_pointerAtWindowEdge = false;
    PictureGeometry::Filters m_filters;
    RemoteCursor m_cursor;
    double m_paintedScale = 0;
};

}  // namespace app
