/*
 * Shows a demo session in a plain window. The constructor builds a RemoteView inside a
 * PictureScrollView, applies the settings and subscribes to the session's picture size and cursor;
 * open centres and shows the window and starts the session. The window sizes itself to the picture
 * once, the first time a positive size is known while it is neither full screen nor maximised.
 * Closing closes the session and emits closed; the destructor drops the subscriptions and the
 * picture callback before closing the session.
 */
#include "app/Viewer/DemoWindow.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <string>

#include "kit/Store/Settings.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/QtText.hpp"
#include "app/Viewer/PictureScrollView.hpp"
#include "app/Viewer/RemoteView.hpp"
#include "app/core/AppWindows.hpp"

namespace app {

DemoWindow::DemoWindow(std::shared_ptr<kit::RemoteSession> session, const kit::Settings& settings)
    : m_session(std::move(session))
{
    // The window is not deleted when it closes; its owner lets go of it after closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_view = new RemoteView(m_session);
    m_view->setFit(settings.fitToWindow);
    m_view->setSmooth(settings.smoothScaling);
    m_view->updateFilters();
    m_view->mapper().setCommandSendsControl(settings.commandSendsControl);
    m_view->mapper().setTypeCharacters(settings.typeCharacters);
    // Only the full-screen and view-only toggles are wired; the other callbacks are left empty in
    // this window.
    m_view->setCallbacks(RemoteView::Callbacks{
        .toggleFullScreen = [this] { isFullScreen() ? showNormal() : showFullScreen(); },
        .toggleViewOnly = [this] { toggleViewOnly(); },
        .savePicture = {},
        .pointerMoved = {},
        .pointerExited = {},
        .dropFiles = {},
    });
    m_scroll = new PictureScrollView(m_view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kFirstWidth, kFirstHeight);
    updateTitle();

    // One handler serves width, height and cursor: it redraws the view and tries the one-time
    // sizing, which returns at once once it has succeeded.
    const auto changed = [this](const auto& /*value*/) {
        m_view->pictureChanged();
        sizeToPicture();
    };
    m_subscriptions.push_back(m_session->pictureWidth().subscribe(changed));
    m_subscriptions.push_back(m_session->pictureHeight().subscribe(changed));
    m_subscriptions.push_back(m_session->cursor().subscribe(changed));
}

DemoWindow::~DemoWindow()
{
    // The subscriptions go first, so no change handler runs against a window being destroyed.
    m_subscriptions.clear();
    m_session->setOnPicture({});
    m_session->close();
}

void DemoWindow::open()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed = geometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
    show();
    raise();
    activateWindow();
    // The window manager may map a window that opens without a click behind
    // the one that has the focus; once it is on screen it asks again.
    windowHandle()->installEventFilter(this);
    m_view->setFocus(Qt::OtherFocusReason);
    m_session->start();
    // Called after start too, for a picture size the session already knows.
    sizeToPicture();
}

bool DemoWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // The filter removes itself at the first exposure, so the window asks for the front only
        // once.
        windowHandle()->removeEventFilter(this);
        raise();
        activateWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void DemoWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The session is closed before closed is emitted, so an owner reacting to the signal finds it
    // closed.
    m_session->close();
    emit closed();
}

void DemoWindow::updateTitle()
{
    std::string title = m_session->hostName() + " " + std::string(window::kViewerTitleEnd);
    if (m_session->viewOnly()) {
        title += " (view only)";
    }
    setWindowTitle(toQString(title));
}

void DemoWindow::toggleViewOnly()
{
    const bool viewOnly = !m_session->viewOnly();
    m_session->setViewOnly(viewOnly);
    m_view->setSendsInput(!viewOnly);
    updateTitle();
}

// Once, when the first picture arrives: the window takes the picture's size
// in points, as far as the screen allows, and is centred.
void DemoWindow::sizeToPicture()
{
    const int width = m_session->pictureWidth().get();
    const int height = m_session->pictureHeight().get();
    if (m_sized || width <= 0 || height <= 0 || isFullScreen() || isMaximized()) {
        return;
    }
    const QScreen* screen =
        windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    m_sized = true;
    const QRect available = screen->availableGeometry();
    // Example: a 3840×2160 picture at scale 1 on an available 1920×1080 with 30 of chrome gives
    // factors 1766.4/3840 ≈ 0.46 and 963.6/2160 ≈ 0.446, so the content becomes 1713×964; a
    // 2560×1600 picture at scale 2 is 1280×800 points and keeps factor 1.
    const double scale = m_view->backingScale();
    const double pointsWide = width / scale;
    const double pointsHigh = height / scale;
    // The frame's extra height (its title bar) comes off the height allowed, so the whole frame
    // fits within the screen share.
    const double chrome = frameGeometry().height() - geometry().height();
    const double factor = std::min({1.0, available.width() * kScreenShare / pointsWide,
                                    (available.height() * kScreenShare - chrome) / pointsHigh});
    const QSize content(static_cast<int>(std::lround(pointsWide * factor)),
                        static_cast<int>(std::lround(pointsHigh * factor)));
    // Never smaller than kMinWidth × kMinHeight, however small the picture.
    resize(content.expandedTo(minimumSize()));
    // The frame, not just the contents, is centred on the available area.
    QRect placed = frameGeometry();
    placed.moveCenter(available.center());
    move(placed.topLeft());
}

}  // namespace app
