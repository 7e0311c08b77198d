#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "kit/Util/Observable.hpp"
#include "kit/Util/Subscription.hpp"

namespace app {

// The strip of page names at the top of the settings dialog: one text tab per
// page, the selected one marked by a short accent bar under its name. A
// click selects a tab; Ctrl+Tab and Ctrl+Shift+Tab step through them with
// wrap-around wherever the focus is in the window. It only sets the bound
// index. Main thread only.
class SettingsTabs final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;
    static constexpr int kBarHeight = 3;

    // The selection moved by `delta` with wrap-around into 0 … count − 1,
    // also from outside that range; `selected` when there are no tabs.
    static int stepped(int selected, int delta, int count);

    SettingsTabs(std::vector<std::string> names, kit::Observable<int>& selected,
                 QWidget* parent = nullptr);

    // The tab of `index`, to click or to look at.
    QWidget* tab(int index) const;
    void step(int delta);

private:
    class Tab;

    kit::Observable<int>& m_selected;
    std::vector<Tab*> m_tabs;
    kit::Subscription m_watch;
};

}  // namespace app
