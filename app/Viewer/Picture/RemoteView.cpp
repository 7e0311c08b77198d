#include "app/Viewer/Picture/RemoteView.hpp"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <set>
#include <utility>

// Private to Qt: see windowPixels.
#include <qpa/qplatformwindow.h>

#include "kit/Viewer/RemoteSession.hpp"

#include "app/Viewer/Keys/KeyboardLayout.hpp"

namespace app {
namespace {

int localButtonNumber(Qt::MouseButton button)
{
    switch (button) {
        case Qt::LeftButton:
            return 0;
        case Qt::RightButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::BackButton:
            return 3;
        case Qt::ForwardButton:
            return 4;
        default:
            return -1;
    }
}

// The local button numbers of `buttons`.
std::set<int> localButtonNumbers(Qt::MouseButtons buttons)
{
    std::set<int> numbers;
    for (const Qt::MouseButton button :
         {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
        if (buttons.testFlag(button)) {
            numbers.insert(localButtonNumber(button));
        }
    }
    return numbers;
}

// The buttons held before the event's own press or release.
Qt::MouseButtons heldBefore(const QMouseEvent& event)
{
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return event.buttons() & ~Qt::MouseButtons(event.button());
        case QEvent::MouseButtonRelease:
            return event.buttons() | event.button();
        default:
            return event.buttons();
    }
}

// The inner whole-point rectangle of `frame`: what the picture surely covers.
QRect innerRect(const QRectF& frame)
{
    const int left = static_cast<int>(std::ceil(frame.left()));
    const int top = static_cast<int>(std::ceil(frame.top()));
    const int right = static_cast<int>(std::floor(frame.right()));
    const int bottom = static_cast<int>(std::floor(frame.bottom()));
    if (right <= left || bottom <= top) {
        return {};
    }
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

RemoteView::RemoteView(SessionValue& session, KeyboardLayout& layout, QWidget* parent)
    : QWidget(parent), m_input(nullptr), m_layout(layout)
{
    // Every pixel is painted, the picture or black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setCursor(m_cursor.cursor());
    m_input.setOnShortcut([this](kit::ViewerShortcut shortcut) {
        const std::function<void()>* handler = nullptr;
        switch (shortcut) {
            case kit::ViewerShortcut::fullScreen:
                handler = &m_callbacks.toggleFullScreen;
                break;
            case kit::ViewerShortcut::viewOnly:
                handler = &m_callbacks.toggleViewOnly;
                break;
            case kit::ViewerShortcut::savePicture:
                handler = &m_callbacks.savePicture;
                break;
        }
        if (handler != nullptr && *handler) {
            (*handler)();
        }
    });
    m_put = X11PicturePut::make();
    if (m_put) {
        // What the refused puts were to show is painted through Qt, as every
        // frame from then on.
        m_put->setOnRefused([this] { update(); });
    }
    follow(session.get());
    m_sessionWatch = session.subscribe(
        [this](const std::shared_ptr<kit::RemoteSession>& next) { follow(next); });
    updateFilters();
}

RemoteView::~RemoteView() = default;

void RemoteView::follow(std::shared_ptr<kit::RemoteSession> session)
{
    if (m_session != nullptr) {
        m_session->setOnPicture({});
    }
    m_session = std::move(session);
    m_keys.endCompose();
    m_input.attach(InputSink::of(m_session));
    m_session->setOnPicture(
        [view = QPointer<RemoteView>(this)](const std::shared_ptr<kit::PixelSurface>& surface,
                                            const std::vector<kit::FrameSurface::Rect>& changed) {
            if (view) {
                view->showPicture(surface, changed);
            }
        });
    if (const auto& current = m_session->currentSurface()) {
        m_painter.show(current, {{0, 0, current->width(), current->height()}});
        update();
    }
    pictureChanged();
}

void RemoteView::setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

void RemoteView::setFit(bool fit)
{
    if (fit == m_fit) {
        return;
    }
    m_fit = fit;
    emit layoutNeeded();
    updateFilters();
    updateCursor();
    update();
}

void RemoteView::setSendsInput(bool on)
{
    if (m_input.setSendsInput(on)) {
        updateCursor();
    }
    if (!on) {
        m_keys.endCompose();
    }
    updateFocusPolicy();
}

void RemoteView::setTabStop(bool on)
{
    m_tabStop = on;
    updateFocusPolicy();
}

void RemoteView::updateFocusPolicy()
{
    // While it sends nothing, Tab goes round the toolbar alone unless the
    // picture is a stop (full screen): windowed a stop here would show
    // nothing, and a click still brings the focus back.
    setFocusPolicy(sendsInput() || m_tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void RemoteView::focusOutEvent(QFocusEvent* event)
{
    // A menu, a dialog or another window has the keys now.
    m_keys.endCompose();
    QWidget::focusOutEvent(event);
}

void RemoteView::showPicture(const std::shared_ptr<kit::PixelSurface>& surface,
                             const std::vector<kit::FrameSurface::Rect>& changed)
{
    const bool sameSize = m_painter.show(surface, changed);
    // A frame changes the cursor's scale only with the picture's size; a new
    // shape comes through pictureChanged, so the shape is not copied per frame.
    if (takePictureSize()) {
        updateCursor();
    }
    const auto layout = pictureLayout();
    if (!sameSize || !layout) {
        update();
        return;
    }
    const QRectF frame(layout->frame.x, layout->frame.y, layout->frame.width, layout->frame.height);
    QRegion region;
    for (const auto& rect : changed) {
        region += PicturePainter::viewRect(rect, frame, surface->width(), surface->height());
    }
    // Shown here, in the step that hands the frame over: a posted update
    // cost another turn of the event loop, 0.17 ms from the socket to the
    // screen (bench/picture_latency). The receive loop waits for this step
    // only as long as the put is queued, or the changed area takes to draw.
    if (!putOnScreen(surface, region)) {
        repaint(region);
    }
}

bool RemoteView::putOnScreen(const std::shared_ptr<kit::PixelSurface>& surface, const QRegion& area)
{
    QWindow* handle = window()->windowHandle();
    if (!m_put || !isVisible() || handle == nullptr || !handle->isExposed() ||
        handle->format().hasAlpha()) {
        return false;
    }
    // Whole device pixels per point only: at a fractional scale the view's
    // edges fall inside device pixels, which only Qt's painting rounds as
    // the pointer mapping does.
    const double dpr = windowDevicePixelRatio();
    const auto layout = pictureLayout();
    if (!layout || dpr != std::round(dpr) || dpr < 1 ||
        std::abs(layout->frame.width * dpr - surface->width()) > 1e-6 ||
        std::abs(layout->frame.height * dpr - surface->height()) > 1e-6) {
        return false;
    }
    const int scale = static_cast<int>(dpr);
    const QPoint inWindow = mapTo(window(), QPoint(0, 0));
    const QPoint origin(static_cast<int>(std::lround((inWindow.x() + layout->frame.x) * dpr)),
                        static_cast<int>(std::lround((inWindow.y() + layout->frame.y) * dpr)));
    const QRegion shown = area.intersected(visibleRegion());
    const QRegion covered = shown.intersected(coveredByWidgets());
    QRegion device;
    for (const QRect& rect : shown.subtracted(covered)) {
        device += QRect((rect.topLeft() + inWindow) * scale, rect.size() * scale);
    }
    if (!m_put->put(static_cast<xcb_window_t>(handle->winId()), surface, origin, device)) {
        return false;
    }
    m_putting = true;
    watchWindow();
    if (!covered.isEmpty()) {
        repaint(covered);
    }
    return true;
}

QRegion RemoteView::coveredByWidgets() const
{
    const QWidget* top = window();
    const QPoint inWindow = mapTo(top, QPoint(0, 0));
    QRegion covered;
    // Children later in their parent's list lie over the ones before.
    for (const QWidget* child = this; child != top && child->parentWidget() != nullptr;
         child = child->parentWidget()) {
        bool above = false;
        for (const QObject* object : child->parentWidget()->children()) {
            if (object == child) {
                above = true;
                continue;
            }
            const auto* sibling = qobject_cast<const QWidget*>(object);
            if (above && sibling != nullptr && sibling->isVisible() && !sibling->isWindow()) {
                covered += QRect(sibling->mapTo(top, QPoint(0, 0)) - inWindow, sibling->size());
            }
        }
    }
    return covered;
}

void RemoteView::watchWindow()
{
    QWindow* handle = window()->windowHandle();
    if (handle == nullptr || m_watchedWindow == handle) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = handle;
    handle->installEventFilter(this);
    m_windowPixels = windowPixels();
}

bool RemoteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pointerWindow && takeFromWindow(event)) {
        return true;
    }
    if (watched == m_watchedWindow && event->type() == QEvent::Expose) {
        // Qt shows its own, older copy of the view where the window is
        // exposed: marked for repainting first, the view is painted anew
        // into it.
        if (m_putting) {
            update();
        }
        // The window system changed the window's size by less than a point
        // (at a fractional scale): Qt tells no widget, but exposes the
        // window, and the picture takes the device pixels it has now.
        if (const auto pixels = windowPixels(); pixels != m_windowPixels) {
            m_windowPixels = pixels;
            updateFilters();
            updateCursor();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RemoteView::moveEvent(QMoveEvent* event)
{
    // Scrolled at 1:1: Qt moves its own, older copy of the view.
    if (m_putting) {
        update();
    }
    QWidget::moveEvent(event);
}

void RemoteView::pictureChanged()
{
    takePictureSize();
    updateCursor();
}

bool RemoteView::takePictureSize()
{
    const int width = m_session->pictureWidth().get();
    const int height = m_session->pictureHeight().get();
    if (width <= 0 || height <= 0 || QSize(width, height) == m_shownSize) {
        return false;
    }
    m_shownSize = QSize(width, height);
    emit layoutNeeded();
    updateFilters();
    update();
    return true;
}

int RemoteView::pictureWidth() const
{
    const int width = m_session->pictureWidth().get();
    return width > 0 ? width : m_shownSize.width();
}

int RemoteView::pictureHeight() const
{
    const int height = m_session->pictureHeight().get();
    return height > 0 ? height : m_shownSize.height();
}

double RemoteView::windowDevicePixelRatio() const
{
    if (const QWindow* handle = window()->windowHandle()) {
        return handle->devicePixelRatio();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->devicePixelRatio();
    }
    return 2.0;
}

kit::ViewPoint RemoteView::originInWindow() const
{
    const QPointF origin = mapTo(window(), QPointF(0, 0));
    return {origin.x(), origin.y()};
}

// Reads Qt's private platform window (qpa/qplatformwindow.h, from
// qt6-base-private-dev, through Qt6::GuiPrivate), because Qt's public API
// has no window size in device pixels: QWindow gives its size in whole
// points and its scale, and at a fractional scale the window system may give
// a size that is no whole number of points (451 pixels at 1.5), which Qt
// rounds (301 points, painted on 452) and tells no widget of. The platform
// window keeps the window system's own size. Private API has no promise from
// one Qt version to the next, and the program must be built against the Qt
// it runs with. On a Qt upgrade, check: that the header is still there;
// that QPlatformWindow::geometry() still gives the window system's pixels
// (on Wayland, the surface's) and devicePixelRatio() the factor from them to
// the buffer's device pixels (the buffer scale on Wayland), so that their
// product is the window's device pixels; that RemoteViewEdgeTest's
// AFittedPictureEndsAtTheLastDeviceColumnTheWindowSystemGave, which plays
// the window system through the same class, still passes; and whether
// QWindow has come to give that size itself, which would retire this.
std::optional<kit::ViewSize> RemoteView::windowPixels() const
{
    const QWindow* handle = window()->windowHandle();
    const QPlatformWindow* platform = handle != nullptr ? handle->handle() : nullptr;
    if (platform == nullptr) {
        return std::nullopt;
    }
    // The platform's geometry is in its own pixels, which a Wayland buffer
    // scale multiplies again.
    const QSize size = platform->geometry().size();
    const double factor = platform->devicePixelRatio();
    if (size.isEmpty() || !(factor > 0)) {
        return std::nullopt;
    }
    return kit::ViewSize{std::round(size.width() * factor), std::round(size.height() * factor)};
}

kit::ViewSize RemoteView::shownSize() const
{
    const QSize window = this->window()->size();
    return PictureGeometry::shownSize(
        kit::ViewSize{double(width()), double(height())}, windowDevicePixelRatio(),
        originInWindow(), kit::ViewSize{double(window.width()), double(window.height())},
        windowPixels());
}

std::optional<kit::PictureLayout> RemoteView::pictureLayout() const
{
    return PictureGeometry::layout(pictureWidth(), pictureHeight(), shownSize(), m_fit,
                                   windowDevicePixelRatio(), originInWindow());
}

// Qt gives a widget's events their position rounded to whole points (at a
// scale of 2 every other device pixel), but the window's own position of the
// event as the platform gave it. An event made for the view alone (sent to
// it, not through its window) may carry no window position: its own is
// taken then.
kit::ViewPoint RemoteView::pointerPoint(const QSinglePointEvent& event) const
{
    const kit::ViewPoint origin = originInWindow();
    QPointF point = event.scenePosition();
    const QPointF rounded = event.position() + QPointF(origin.x, origin.y);
    if (std::abs(point.x() - rounded.x()) >= 1 || std::abs(point.y() - rounded.y()) >= 1) {
        point = rounded;
    }
    return PictureGeometry::pointerPoint({point.x(), point.y()}, windowDevicePixelRatio(), origin,
                                         pictureLayout());
}

void RemoteView::updateFilters()
{
    const auto filters =
        PictureGeometry::filters(pictureLayout(), windowDevicePixelRatio(), m_smooth);
    if (filters != m_filters) {
        m_filters = filters;
        update();
    }
}

void RemoteView::updateCursor()
{
    const double scale = windowDevicePixelRatio();
    kit::CursorShape::Shape shape = kit::CursorShape::DefaultArrow{0, 0};
    if (m_input.sendsInput()) {
        shape = m_session->cursor().get();
    }
    if (m_cursor.update(std::move(shape), PictureGeometry::cursorFactor(pictureLayout(), scale),
                        scale)) {
        setCursor(m_cursor.cursor());
        // Qt shows the cursor of the widget it holds under the pointer,
        // which on the view's last device column or row is the window.
        if (pointerAtWindowEdge()) {
            showCursorAtWindowEdge();
        }
    }
}

void RemoteView::checkDevicePixelRatio()
{
    const double scale = windowDevicePixelRatio();
    if (scale == m_paintedScale) {
        return;
    }
    const bool first = m_paintedScale == 0;
    m_paintedScale = scale;
    if (first) {
        return;
    }
    // The window moved to a screen of another scale. Not while painting:
    // the layout may resize the view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit layoutNeeded();
            updateFilters();
            updateCursor();
            update();
        },
        Qt::QueuedConnection);
}

void RemoteView::paintEvent(QPaintEvent* event)
{
    checkDevicePixelRatio();
    QPainter painter(this);
    const auto layout = pictureLayout();
    QRectF frame;
    if (layout) {
        frame = QRectF(layout->frame.x, layout->frame.y, layout->frame.width, layout->frame.height);
    }
    const QRegion outside =
        event->region().subtracted(innerRect(PicturePainter::deviceFrame(painter, frame)));
    for (const QRect& rect : outside) {
        painter.fillRect(rect, Qt::black);
    }
    m_flushSync.painted(event->region());
    if (!layout || !m_painter.surface()) {
        if (layout) {
            painter.fillRect(frame, Qt::black);
        }
        return;
    }
    const double ratio = PictureGeometry::ratio(layout, windowDevicePixelRatio());
    m_painter.paint(painter, frame, event->region(), PictureGeometry::smoothPaint(m_filters, ratio),
                    m_filters.minification == PictureGeometry::Filter::trilinear
                        ? PictureGeometry::halfSteps(ratio)
                        : 0);
}

void RemoteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateFilters();
    updateCursor();
}

kit::ModifierFlags RemoteView::pointerModifiers(Qt::KeyboardModifiers modifiers) const
{
    kit::ModifierFlags flags = modifierFlags(modifiers);
    if (m_layout.capsLock()) {
        flags.insert(kit::Modifier::capsLock);
    }
    return flags;
}

void RemoteView::mouseMoveEvent(QMouseEvent* event)
{
    const kit::ViewPoint point = pointerPoint(*event);
    releaseLostButtons(*event, point);
    m_input.move(pictureLayout(), point, event->buttons() != Qt::NoButton);
}

void RemoteView::releaseLostButtons(const QMouseEvent& event, kit::ViewPoint point)
{
    if (!m_input.pressedButtons().empty()) {
        m_input.buttonsHeld(pictureLayout(), point, localButtonNumbers(heldBefore(event)));
    }
}

void RemoteView::leaveEvent(QEvent* event)
{
    m_input.pointerLeft();
    QWidget::leaveEvent(event);
}

bool RemoteView::takeFromWindow(QEvent* windowEvent)
{
    const auto type = windowEvent->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* event = static_cast<QMouseEvent*>(windowEvent);
    const QPointF scene = event->scenePosition();
    const kit::ViewPoint at{scene.x(), scene.y()};
    const kit::ViewPoint origin = originInWindow();
    const double scale = windowDevicePixelRatio();
    // Only where the view is what lies under the pointer: in full screen the
    // toolbar lies over the view's top, the reconnecting panel over all of
    // it, and their pixels are theirs. The view has no children of its own.
    std::optional<kit::ViewPoint> point;
    const QPoint floored(static_cast<int>(std::floor(scene.x())),
                         static_cast<int>(std::floor(scene.y())));
    const auto layout = pictureLayout();
    if (window()->childAt(floored) == this) {
        point = PictureGeometry::pointerInView(at, scale, origin, shownSize(), layout);
    }
    if (type == QEvent::MouseMove) {
        m_pointerAtWindowEdge = point.has_value();
        if (point) {
            showCursorAtWindowEdge();
        }
    }
    // A press taken here leaves Qt's grab with the window: the drag and the
    // release come here too, while the event says the button is held. One
    // that went up unheard (released over another window) is let go first,
    // and no longer draws the window's events here.
    const kit::ViewPoint mapped =
        point.value_or(PictureGeometry::pointerPoint(at, scale, origin, layout));
    releaseLostButtons(*event, mapped);
    if (!point && m_input.pressedButtons().empty()) {
        return false;
    }
    point = mapped;
    if (type == QEvent::MouseMove) {
        m_input.move(layout, *point, event->buttons() != Qt::NoButton);
    } else {
        button(event, type != QEvent::MouseButtonRelease, point);
    }
    return true;
}

// Qt shows the cursor of the widget it hands the pointer to, which at the
// view's last device column or row is the window, with the arrow.
void RemoteView::showCursorAtWindowEdge()
{
    QWindow* handle = window()->windowHandle();
    if (handle != nullptr && handle->cursor() != cursor()) {
        handle->setCursor(cursor());
    }
}

bool RemoteView::pointerAtWindowEdge() const
{
    const QWidget* top = window();
    if (!m_pointerAtWindowEdge || !top->underMouse()) {
        return false;
    }
    // Qt hands the pointer to a child again once one is under it.
    for (const QObject* object : top->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child != nullptr && !child->isWindow() && child->underMouse()) {
            return false;
        }
    }
    return true;
}

void RemoteView::button(QMouseEvent* event, bool down, std::optional<kit::ViewPoint> point)
{
    const kit::ViewPoint at = point.value_or(pointerPoint(*event));
    releaseLostButtons(*event, at);
    const bool pressSent = m_input.button(pictureLayout(), at, localButtonNumber(event->button()),
                                          down, pointerModifiers(event->modifiers()));
    if (pressSent) {
        setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void RemoteView::mousePressEvent(QMouseEvent* event) { button(event, true); }

void RemoteView::mouseReleaseEvent(QMouseEvent* event) { button(event, false); }

// A double click is a second press to the remote computer, which tells
// double clicks apart itself.
void RemoteView::mouseDoubleClickEvent(QMouseEvent* event) { button(event, true); }

void RemoteView::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise
                              ? QPointF(event->pixelDelta())
                              : QPointF(event->angleDelta()) / QWheelEvent::DefaultDeltasPerStep;
    if (!m_input.wheel(pictureLayout(), pointerPoint(*event), delta.x(), delta.y(), precise,
                       event->inverted())) {
        // Input is off: the scroll view scrolls a 1:1 picture.
        event->ignore();
        return;
    }
    event->accept();
}

std::vector<std::filesystem::path> RemoteView::droppedFiles(const QMimeData* mime)
{
    std::vector<std::filesystem::path> files;
    if (mime == nullptr || !mime->hasUrls()) {
        return files;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            files.emplace_back(url.toLocalFile().toStdString());
        }
    }
    return files;
}

bool RemoteView::acceptsDrop(const QMimeData* mime) const
{
    if (!m_input.sendsInput() || droppedFiles(mime).empty()) {
        return false;
    }
    // No drop while a dialog of this window is up.
    for (const QDialog* dialog : window()->findChildren<QDialog*>()) {
        if (dialog->isVisible()) {
            return false;
        }
    }
    return true;
}

void RemoteView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RemoteView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RemoteView::dropEvent(QDropEvent* event)
{
    if (!acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (m_callbacks.dropFiles) {
        m_callbacks.dropFiles(droppedFiles(event->mimeData()));
    }
}

bool RemoteView::event(QEvent* event)
{
    // Qt gives a widget the pointer events at the whole point nearest the
    // pointer, so the view's last device column or row at the window's right
    // or bottom edge (at 2 device pixels a point, or a Wayland pointer at a
    // pixel's centre) goes to the window, past the view. The window tracks
    // the pointer so that its plain moves come too.
    if (event->type() == QEvent::Show) {
        watchWindow();
    }
    if (event->type() == QEvent::Show && window() != this && m_pointerWindow != window()) {
        if (m_pointerWindow) {
            m_pointerWindow->removeEventFilter(this);
        }
        m_pointerWindow = window();
        m_pointerWindow->installEventFilter(this);
        m_pointerWindow->setMouseTracking(true);
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While keys stay here (View only, reconnecting), Tab and Backtab
        // lead on to the toolbar, as in any window.
        if (!m_input.sendsInput() && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            return QWidget::event(event);
        }
        // Tab and Backtab included: they are keys for the remote computer,
        // not a way to another widget.
        // A key-down the view does not send ends here all the same: the
        // view has no other use for keys.
        if (handleKey(key) || event->type() == QEvent::KeyPress) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool RemoteView::handleKey(QKeyEvent* event) { return m_keys.handle(event); }

}  // namespace app
