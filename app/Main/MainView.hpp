#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "kit/Util/Subscription.hpp"

class QLabel;
class QScrollArea;

namespace kit {
class Pasteboard;
}

namespace app {

class DeviceList;
class ElidingLabel;
class FluentButton;
class HeaderBand;
class MainModel;
class MainPresenter;

// The content of the main window: the header band with this computer's
// name and the status line, "Computers on your network" with the look
// status and the refresh button, the computer list, the Tailscale tip while
// it applies, and the row of buttons. Every action calls a piece of the
// model, or the presenter for a dialog; every text comes from MainTexts or
// the model. The model starts when the view is first shown, and the list
// then takes the keyboard focus, marked. Connect and Cancel share one place;
// Cancel takes the keyboard focus whenever it comes, and gives it back,
// with its mark, to where it was (Connect, or the list) as it goes.
//
// It fits any tile down to its smallest size: the row of buttons goes on
// in a line under itself (ButtonRow) and a button too wide for the row cuts
// its title (ElidingButton), the heading and the look status cut theirs
// (ElidingLabel), and the list's columns and the header band cut their texts,
// each with the whole text as a tool tip; in a tile smaller than all that,
// the whole view scrolls. At the size it opens at and above it looks as it
// always did. Main thread only.
class MainView final : public QWidget
{
    Q_OBJECT
public:
    // The buttons, the list and its menu ask `presenter` for a dialog.
    MainView(std::shared_ptr<MainModel> model, MainPresenter& presenter,
             std::shared_ptr<kit::Pasteboard> pasteboard, std::function<void()> showAbout,
             QWidget* parent = nullptr);
    ~MainView() override;

    HeaderBand* header() const { return m_header; }
    DeviceList* list() const { return m_list; }
    // The page that holds everything, which scrolls in a tile too small for it.
    QScrollArea* page() const { return m_page; }
    ElidingLabel* heading() const { return m_heading; }
    ElidingLabel* lookStatus() const { return m_lookStatus; }
    QLabel* tailscaleTip() const { return m_tip; }
    FluentButton* refreshButton() const { return m_refresh; }
    FluentButton* connectButton() const { return m_connect; }
    FluentButton* cancelButton() const { return m_cancel; }
    FluentButton* addressButton() const { return m_address; }
    FluentButton* settingsButton() const { return m_settings; }
    FluentButton* aboutButton() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void focusCancel();
    void giveFocusBack();

    const std::shared_ptr<MainModel> m_model;
    QScrollArea* m_page = nullptr;
    HeaderBand* m_header = nullptr;
    DeviceList* m_list = nullptr;
    ElidingLabel* m_heading = nullptr;
    ElidingLabel* m_lookStatus = nullptr;
    QLabel* m_tip = nullptr;
    FluentButton* m_refresh = nullptr;
    FluentButton* m_connect = nullptr;
    FluentButton* m_cancel = nullptr;
    FluentButton* m_address = nullptr;
    FluentButton* m_settings = nullptr;
    FluentButton* m_about = nullptr;
    // Where the keyboard focus was when Cancel took it.
    QPointer<QWidget> m_focusBeforeCancel;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
