#pragma once

#include <QPointF>

namespace app {

class RemoteView;

// A viewer window as the application-wide input filter (ViewerInputFilter)
// sees it: where its keys go, whether it takes them now, and what it hears
// of the pointer and of menus. The filter finds it as the window of the
// widget an event is for. Main thread only.
class ViewerInputTarget
{
public:
    // The view that sends the window's keys to its remote computer.
    virtual RemoteView& remoteView() const = 0;
    // The window takes keys for its remote computer now: it is active, its
    // view sends input, and no dialog or menu is up.
    virtual bool takesKeys() const = 0;
    // The pointer is at `global` over the window, whatever widget is there.
    virtual void pointerMoved(QPointF global) = 0;
    // A menu or picker list of the application began or ended.
    virtual void menuTracking(bool began) = 0;

protected:
    ~ViewerInputTarget() = default;
};

}  // namespace app
