/*
 * Holds a RemoteView in a frameless, black scroll area and keeps the view's size in step with the
 * visible area. The constructor hands the view to the area, connects the view's layoutNeeded
 * signal to layOut and applies the view's current fit. setFit passes the mode to the view, turns
 * the scroll bars off when fitted, then lays out again. viewportEvent lays out after each viewport
 * resize, and layOut asks PictureGeometry::documentSize for the view's size in points.
 */
#include "app/Viewer/Picture/PictureScrollView.hpp"

#include <QEvent>
#include <QPalette>
#include <QScrollBar>
#include <QWindow>
#include <cmath>

#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/core/Viewer/Input/PictureGeometry.hpp"

namespace app {

PictureScrollView::PictureScrollView(RemoteView* remote, QWidget* parent)
    : QScrollArea(parent), m_remote(remote)
{
    setFrameShape(QFrame::NoFrame);
    // The picture inside takes the keyboard; the area around it would be a
    // Tab stop with nothing to show for it.
    setFocusPolicy(Qt::NoFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    setPalette(black);
    viewport()->setPalette(black);
    viewport()->setAutoFillBackground(true);
    // The view is sized here, not by the scroll area.
    setWidgetResizable(false);
    setWidget(m_remote);
    connect(m_remote, &RemoteView::layoutNeeded, this, &PictureScrollView::layOut);
    // Run once with the view's own mode so the scroll bar policies match it from the start.
    setFit(m_remote->fit());
    layOut();
}

void PictureScrollView::setFit(bool fit)
{
    m_remote->setFit(fit);
    const Qt::ScrollBarPolicy policy = fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    layOut();
}

bool PictureScrollView::viewportEvent(QEvent* event)
{
    // The base class handles the event first; layOut then reads the viewport's new size.
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        layOut();
    }
    return handled;
}

double PictureScrollView::windowDevicePixelRatio() const
{
    if (const QWindow* handle = window()->windowHandle()) {
        return handle->devicePixelRatio();
    }
    // Without a native window yet, a fixed ratio of 2.0 is used.
    return 2.0;
}

void PictureScrollView::layOut()
{
    const QSize visible = viewport()->size();
    const kit::ViewSize size = PictureGeometry::documentSize(
        {double(visible.width()), double(visible.height())}, m_remote->pictureWidth(),
        m_remote->pictureHeight(), m_remote->fit(), windowDevicePixelRatio());
    // Rounded up so the view never falls short of the fractional size: 640.5 x 400.2 becomes 641 x
    // 401.
    const QSize wanted(static_cast<int>(std::ceil(size.width)),
                       static_cast<int>(std::ceil(size.height)));
    if (m_remote->size() != wanted) {
        m_remote->resize(wanted);
    }
}

}  // namespace app
