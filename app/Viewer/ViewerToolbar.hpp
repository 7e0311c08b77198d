#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "kit/Util/Subscription.hpp"

#include "app/Viewer/ReadOut.hpp"
#include "app/core/Viewer/ViewerState.hpp"

class QComboBox;
class QMenu;

namespace app {

class FluentButton;
class ToolbarPicker;
class ViewerState;

// The band at the top of a viewer window: a 40-pixel row over a 1-pixel
// line. The row holds the fixed items (display and quality pickers, Fit to
// window, Full screen, Send shortcuts, View only, the Keys and Files menus,
// Refresh), a flexible gap and the read-outs: the transfer line, the notice
// and the statistics text, which give up their width in that order from the
// last (toolbarRow). A 3-pixel progress strip runs along the row's bottom
// while a transfer reports its fraction.
//
// A row narrower than the fixed items need (a window on a screen less wide
// than minContentWidth()) shows the items that fit and a "»" button at their
// end whose menu holds the others, with their state, so every control stays
// within reach.
//
// Everything shown follows the window's ViewerState and its session; every
// action goes back through the state, its callbacks or the session. Its
// controls never take the keyboard focus, so keys stay with the picture.
// Main thread only.
//
// Its file is longer than most because making, following and placing the
// row's own widgets is one job: what needs no widget is elsewhere (the row's
// widths in toolbarRow, the menus' items in viewerMenus, the wording in
// viewerTexts, a read-out in ReadOut, a menu's Qt form in ViewerQMenu), and
// what is left, the "»" menu included, reads and drives these same widgets.
class ViewerToolbar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBand = 41;
    static constexpr int kDisplayPickerWidth = 210;
    static constexpr int kQualityPickerWidth = 150;

    explicit ViewerToolbar(std::shared_ptr<ViewerState> state, QWidget* parent = nullptr);
    ~ViewerToolbar() override;

    // The width the statistics text needs, with the spacing before it: the
    // sample "60 fps · 100.0 Mbit/s · 100 ms · 3840×2160 DXGI" in the body
    // font. Measured once.
    static int statsRoom();
    // The width that shows every fixed item and the minimum gap.
    int minContentWidth() const;

    // The "»" button; shown only while some fixed items do not fit.
    FluentButton& overflowButton() const { return *m_overflow; }
    // A new menu of the fixed items the row cannot show now, as the "»"
    // button pops it up; the caller owns it.
    QMenu* overflowMenu();

    ToolbarPicker& displayPicker() const { return *m_display; }
    ToolbarPicker& qualityPicker() const { return *m_quality; }
    FluentButton& button(const QString& text) const;
    const ReadOut& stats() const { return *m_stats; }
    const ReadOut& notice() const { return *m_notice; }
    const ReadOut& transferLabel() const { return *m_transfer; }
    // The fixed items in order (captions, pickers, separators, buttons).
    const std::vector<QWidget*>& fixedItems() const { return m_fixed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void refresh();
    void layOut();
    void popUp(FluentButton* button, bool keys);
    void chooseDisplay(int index);
    void chooseQuality(int index);

    std::shared_ptr<ViewerState> m_state;
    ToolbarPicker* m_display;
    ToolbarPicker* m_quality;
    FluentButton* m_fit;
    FluentButton* m_fullScreen;
    FluentButton* m_sendShortcuts;
    FluentButton* m_viewOnly;
    FluentButton* m_keys;
    FluentButton* m_files;
    FluentButton* m_refresh;
    FluentButton* m_overflow;
    ReadOut* m_transfer;
    ReadOut* m_notice;
    ReadOut* m_stats;
    QWidget* m_progress;
    std::vector<QWidget*> m_fixed;
    // How many of m_fixed the row shows now.
    std::size_t m_shownFixed = 0;
    std::vector<FluentButton*> m_buttons;
    // The display picker's entries as filled.
    std::vector<DisplayItem> m_displayItems;
    bool m_filling = false;
    std::vector<kit::Subscription> m_stateWatch;
    std::vector<kit::Subscription> m_sessionWatch;
};

}  // namespace app
