#include "app/Viewer/ViewerInputFilter.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/Viewer/Keys/KeyboardGrab.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/ViewerInputTarget.hpp"

namespace app {
namespace {

ViewerInputTarget* viewerOf(QWidget& widget)
{
    return dynamic_cast<ViewerInputTarget*>(widget.window());
}

void eachViewer(const std::function<void(ViewerInputTarget&)>& action)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* viewer = dynamic_cast<ViewerInputTarget*>(top)) {
            action(*viewer);
        }
    }
}

}  // namespace

bool ViewerInputFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool key =
        type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool popup = type == QEvent::Show || type == QEvent::Hide;
    const bool pointer = type == QEvent::MouseMove;
    if ((!key && !popup && !pointer) || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);

    if (pointer) {
        if (auto* viewer = viewerOf(*widget)) {
            viewer->pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition());
        }
        return false;
    }

    if (popup) {
        if (widget->windowType() != Qt::Popup) {
            return false;
        }
        if (type == QEvent::Show) {
            m_grab.popupsOpen(true);
            eachViewer([](ViewerInputTarget& viewer) { viewer.menuTracking(true); });
        } else {
            // A sub-menu closing leaves its parent open; the check waits for
            // the closing popup to leave Qt's list.
            QTimer::singleShot(0, this, [this] {
                if (QApplication::activePopupWidget() == nullptr) {
                    m_grab.popupsOpen(false);
                    eachViewer([](ViewerInputTarget& viewer) { viewer.menuTracking(false); });
                }
            });
        }
        return false;
    }

    auto* viewer = viewerOf(*widget);
    if (viewer == nullptr) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        if (!viewer->takesKeys()) {
            return false;
        }
        // Answered for the window: the key arrives as a key press instead.
        keyEvent->accept();
        return true;
    }
    // Only where the key first arrives: a key the view leaves unused goes on
    // to its parents, which must not send it twice. The window's own check
    // costs more, so it comes last. While the view sends nothing (View only,
    // reconnecting), it still takes the viewer's own shortcuts from a
    // toolbar control the keyboard reached, and sends no other key.
    const QWidget* focus = QApplication::focusWidget();
    if (widget == &viewer->remoteView() ||
        widget != (focus != nullptr ? focus : widget->window()) ||
        (viewer->remoteView().sendsInput() && !viewer->takesKeys())) {
        return false;
    }
    if (viewer->remoteView().handleKey(keyEvent)) {
        keyEvent->accept();
        return true;
    }
    return false;
}

}  // namespace app
