#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "kit/Util/Subscription.hpp"

namespace kit {
class RemoteSession;
struct Settings;
}  // namespace kit

namespace app {

class PictureScrollView;
class RemoteView;

// A plain top-level window that shows one session's picture and sends input
// to it, titled as a viewer window ("Demo — Tollivane"): the window the demo
// host's viewer opens in. It owns the session; closing the window closes the
// session. Its view follows the settings read when it was made (fit, smooth
// scaling, Command sends Control, type characters); Control+Super+F toggles
// full screen and Control+Super+V view-only. Main thread only.
class DemoWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinWidth = 480;
    static constexpr int kMinHeight = 320;
    static constexpr int kFirstWidth = 1100;
    static constexpr int kFirstHeight = 700;
    // The window is sized to the picture once, at most to this share of the
    // screen.
    static constexpr double kScreenShare = 0.92;

    DemoWindow(std::shared_ptr<kit::RemoteSession> session, const kit::Settings& settings);
    ~DemoWindow() override;

    // Centres and shows the window in front with the keyboard in the view,
    // and starts the session.
    void open();

    const std::shared_ptr<kit::RemoteSession>& session() const { return m_session; }
    RemoteView& view() const { return *m_view; }
    PictureScrollView& scrollView() const { return *m_scroll; }

signals:
    // The window closed; its owner may let go of it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitle();
    void sizeToPicture();
    void toggleViewOnly();

    const std::shared_ptr<kit::RemoteSession> m_session;
    RemoteView* m_view;
    PictureScrollView* m_scroll;
    bool m_sized = false;
    std::vector<kit::Subscription> m_subscriptions;
};

}  // namespace app
