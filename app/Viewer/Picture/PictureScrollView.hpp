#pragma once

#include <QScrollArea>

namespace app {

class RemoteView;

// The scroll view around a RemoteView. Fitted, the view fills the visible
// area and there are no scroll bars; at 1:1 the view is at least as large as
// the picture in points, the picture is centred when the window is larger,
// and scroll bars appear beside (not over) the picture where it does not
// fit. The background is black. Main thread only; the remote view becomes
// its child.
class PictureScrollView final : public QScrollArea
{
    Q_OBJECT

public:
    explicit PictureScrollView(RemoteView* remote, QWidget* parent = nullptr);

    RemoteView& remote() const { return *m_remote; }
    // Switches between fitted and 1:1.
    void setFit(bool fit);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // Sizes the remote view for the visible area.
    void layOut();
    double windowDevicePixelRatio() const;

    RemoteView* const m_remote;
};

}  // namespace app
