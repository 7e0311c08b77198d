#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "kit/Util/Subscription.hpp"

#include "app/Viewer/Toolbar/ReadOut.hpp"
#include "app/core/Viewer/State/ToolbarRow.hpp"

class QAction;
class QActionGroup;
class QMenu;

namespace app {

class ActionButton;
class FluentButton;
class ToolbarPicker;
class ViewerActions;
class ViewerState;

// The band at the top of a viewer window: a 40-pixel row over a 1-pixel
// line. The row holds the fixed items (display and quality pickers, Fit to
// window, Full screen, Send shortcuts, View only, the Keys and Files menus,
// Refresh), a flexible gap and the read-outs: the transfer line, the notice
// and the statistics text, which give up their width in that order from the
// last (toolbarRow). A 3-pixel progress strip runs along the row's bottom
// while a transfer reports its fraction.
//
// The buttons show the window's actions (ViewerActions), which hold every
// command's state; the pickers show the actions of their exclusive groups,
// made anew only when a list changes and checked only when the host's
// choice does, so nothing touches a list a person has open. A row narrower
// than the fixed items need (a window on a screen, or in a tile, less wide
// than minContentWidth()), or too narrow to show the transfer line and the
// notice whole beside them, shows the items that fit and a "»" button whose
// menu lists the others: the same actions, the menus themselves, and the
// pickers' groups. The statistics text never sends an item there; it is cut
// instead. While the pointer is over the toolbar or a menu of it (the "»"
// menu, Keys, Files, a picker's list) is open, the row keeps its folding
// (toolbarRow::Folding): a notice that comes or ends then only takes or
// gives back the room beside the items, and the items fold again once the
// pointer has left and the menus have closed. A dialog over the window
// takes the pointer from the toolbar too (Qt tells the toolbar nothing of
// a pointer that leaves while a dialog blocks the window): where the
// pointer is once the dialog has gone decides, on Wayland, where a program
// learns of the pointer only over its own surfaces, as the enter and leave
// events say. Each value the toolbar reads redraws only what shows it.
// While the window's keys go to the remote computer, its controls take no
// keyboard focus, so keys stay with the picture; while they do not (View
// only, reconnecting), Tab and Shift+Tab reach its shown controls and "»"
// in the row's order, each marking its focus, Space and Return press a
// button and open a picker. Main thread only.
//
// Its file is longer than most because making, following and placing the
// row's own widgets is one job: what needs no widget is elsewhere (the row's
// widths in toolbarRow, the commands and the pickers' entries in
// ViewerActionStates, their actions in ViewerActions, the wording in
// viewerTexts, a read-out in ReadOut, a button of an action in ActionButton,
// a picker in ToolbarPicker).
class ViewerToolbar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBand = 41;
    static constexpr int kDisplayPickerWidth = 210;
    static constexpr int kQualityPickerWidth = 150;

    // `actions` are the window's; the window deletes the toolbar first.
    ViewerToolbar(std::shared_ptr<ViewerState> state, ViewerActions& actions,
                  QWidget* parent = nullptr);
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
    // The buttons of the actions, in the row's order.
    const std::vector<ActionButton*>& buttons() const { return m_buttons; }
    const ReadOut& stats() const { return *m_stats; }
    const ReadOut& notice() const { return *m_notice; }
    const ReadOut& transferLabel() const { return *m_transfer; }
    // The fixed items in order (captions, pickers, separators, buttons).
    std::vector<QWidget*> fixedItems() const;
    // The controls Tab may reach, in the row's order: the pickers, the
    // buttons and "»" (Tab passes over those hidden or off).
    std::vector<QWidget*> tabStops() const;
    // Whether Tab reaches the controls: while the window's keys are not sent
    // to the remote computer. A click never gives them the focus.
    void setTabReachable(bool reachable);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The toolbar's menus and lists opening and closing.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A fixed item of the row, and what the "»" menu shows for it: a
    // caption shows nothing there, a picker its group under its title, a
    // separator a separator, a button its action or its action's menu.
    struct Fixed
    {
        enum class Kind
        {
            caption,
            picker,
            separator,
            button,
        };
        QWidget* widget;
        Kind kind;
        QString title = {};
        QActionGroup* group = nullptr;
        QAction* action = nullptr;
        QMenu* menu = nullptr;
    };

    void follow();
    void showTransfer();
    void showNotice();
    void showStats();
    void layOut();
    // Follows `popup` (a menu or a picker's list) opening and closing.
    void watchMenu(QWidget& popup);
    // After a menu closed: whether any is still open, and where the pointer
    // is now (it may have left while the menu had it).
    void menuClosed();
    void setPointerOver(bool over);
    // Whether the pointer lies over the toolbar now and may act there: no
    // dialog blocks the window. On X11 as the system says; on Wayland as the
    // last enter or leave event said.
    bool pointerInside() const;

    std::shared_ptr<ViewerState> m_state;
    ToolbarPicker* m_display;
    ToolbarPicker* m_quality;
    FluentButton* m_overflow;
    ReadOut* m_transfer;
    ReadOut* m_notice;
    ReadOut* m_stats;
    QWidget* m_progress;
    std::vector<Fixed> m_fixed;
    std::vector<ActionButton*> m_buttons;
    // How many of m_fixed the row shows now.
    std::size_t m_shownFixed = 0;
    toolbarRow::Folding m_folding;
    std::vector<QPointer<QWidget>> m_menus;
    // A modal dialog blocks the window.
    bool m_blocked = false;
    // The last enter or leave event (or the window's being blocked or
    // hidden) left the pointer over the toolbar.
    bool m_entered = false;
    std::vector<kit::Subscription> m_stateWatch;
    std::vector<kit::Subscription> m_sessionWatch;
};

}  // namespace app
