#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "kit/Util/Subscription.hpp"

namespace app {

class PictureScrollView;
class RemoteView;
class ViewerActions;
class ViewerState;
class ViewerToolbar;

// The content of a viewer window, over black: the toolbar above the picture;
// in full screen the picture takes the whole window and the toolbar lies
// over its top while it is revealed. A hint at the top of a full-screen
// window, which pointer events pass through, and the reconnecting panel over
// the picture (never over the toolbar) follow the state's flags. The
// panel's Cancel works from the keyboard: Tab from the picture reaches it,
// and Escape presses it while the panel shows. Tab goes on from there round
// the toolbar's controls, as it does from the picture while the window's
// keys stay here. Main thread only.
class ViewerContent final : public QWidget
{
    Q_OBJECT

public:
    // The full-screen hint: "Move the pointer to the top edge for the
    // toolbar · Ctrl+Super+F leaves full screen".
    static QString hintText();

    // `actions` are the window's, shown by the toolbar; they must outlive
    // the content.
    ViewerContent(std::shared_ptr<ViewerState> state, ViewerActions& actions,
                  RemoteView* remoteView, QWidget* parent = nullptr);
    ~ViewerContent() override;

    ViewerToolbar& toolbar() const { return *m_toolbar; }
    PictureScrollView& scrollView() const { return *m_scroll; }
    QWidget& hint() const { return *m_hint; }
    QWidget& reconnectingPanel() const { return *m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    std::shared_ptr<ViewerState> m_state;
    ViewerToolbar* m_toolbar;
    PictureScrollView* m_scroll;
    QWidget* m_hint;
    QWidget* m_panel;
    std::vector<kit::Subscription> m_watch;
};

}  // namespace app
