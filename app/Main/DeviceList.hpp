#pragma once

#include <QMargins>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Util/Subscription.hpp"

#include "app/Theme/Card.hpp"
#include "app/core/Main/DeviceRow.hpp"

class QLabel;
class QMenu;

namespace kit {
class Pasteboard;
}

namespace app {

class DeviceListHeader;
class DeviceTableModel;
class MainModel;

// The list of computers in the main window: a card holding an item view of
// the model's rows (DeviceTableModel, drawn by DeviceRowDelegate) under a
// fixed header of four columns (Computer, Address, User, Access) beside a
// glyph column and a separator (DeviceListHeader), one 43 px row per row of
// the model, in its order; the model's explanatory text in the middle while
// there are none. The list finds its rows through the view's model and the
// table's roles, so a proxy model set on the view changes nothing.
//
// A click selects a row, a double click or Return connects, the arrows move
// the selection (with nothing selected, down chooses the first row and up
// the last), F2 renames, and each row has its context menu, which the Menu
// key and Shift+F10 open on the selected row. The view's selection model is
// the selection: the list tells the model's directory of every change, keeps
// the selected row in sight, and selects the row the directory chooses by
// itself at the start. While the list has the keyboard focus and the
// keyboard is in use there (Tab, the program's move or takeKeyboardFocus()
// brought the focus, or a key was pressed since; a click ends it; the
// focus back from the menu bar, a menu or with the window keeps what it
// had, as the buttons' marks do) a mark in the text colour runs around the
// current row, or around the list while it has none. The
// view gives the rest of the keys, the scrolling, the shading of the row
// under the pointer, each cell's whole text as a tool tip (whatever the
// hover-hint switch says) and what assistive tools read: a table whose rows
// have one cell per column. Text from the network is drawn as plain text.
// Main thread only.
class DeviceList final : public Card
{
    Q_OBJECT
public:
    static constexpr int kEmptyPadding = 24;
    // The padding the explanatory text keeps from the card's sides however
    // narrow the list.
    static constexpr int kLeastEmptyPadding = 2;
    static constexpr std::array<double, 4> kWeights = {1.7, 1.3, 0.8, 2.2};

    // The four column widths for rows `width` px wide (the glyph column
    // taken off first); zeros when nothing is left.
    static std::array<double, 4> columnWidths(double width);

    // F2 and the row menu's Rename call `rename` with the row, to open the
    // rename dialog; `pasteboard` receives "Copy address".
    DeviceList(std::shared_ptr<MainModel> model, std::function<void(const DeviceRow&)> rename,
               std::shared_ptr<kit::Pasteboard> pasteboard, QWidget* parent = nullptr);
    ~DeviceList() override;

    // The rows as the table model holds them, in the model's order.
    const std::vector<DeviceRow>& rows() const;
    DeviceTableModel* tableModel() const { return m_table; }
    // The item view that holds the rows and takes the keyboard focus.
    QTreeView* rowsArea() const;
    // Where the view's row `index` is, across the whole width, in the
    // coordinates of the rows' viewport.
    QRect rowRect(int index) const;
    QLabel* emptyLabel() const { return m_empty; }
    // Selects the row of computer `id`, as a click does; clears the
    // selection when no row is its.
    void select(const std::optional<std::string>& id);
    // The context menu for a row, as its entries are now.
    QMenu* makeMenu(const DeviceRow& row);
    // What a double click does: selects the row and connects to it.
    void activate(const DeviceRow& row);
    // Gives the list the keyboard focus with its mark on the current row, as
    // a Tab does; given while the window is inactive, the list has it when
    // the window becomes active.
    void takeKeyboardFocus();
    // Takes the keyboard focus back after a button held it for a while
    // (Cancel), with the mark it showed when it lost it.
    void takeFocusBack();

    // Tall enough for the header and the explanatory text while it shows,
    // at the list's width.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Rows;

    void reload();
    void paintEmptyText();
    // The padding around the explanatory text: kEmptyPadding where the list
    // has room for it, at the sides never less than kLeastEmptyPadding.
    QMargins emptyPadding() const;
    // Pads the explanatory text for the list's size.
    void fitEmptyText();
    // The view's index of the selected row; invalid when none is.
    QModelIndex selectedIndex() const;
    // Tells the directory which computer the view has selected; the row,
    // when there is one.
    const DeviceRow* tellDirectory();
    // The view's selection changed: tells the directory and shows the row.
    void viewSelectionChanged();
    // Opens the menu of `row` at the point `at` of the screen.
    void popUpMenu(const DeviceRow& row, const QPoint& at);
    // The view's index of the row of computer `id`; invalid when none.
    QModelIndex indexOf(const std::string& id) const;
    // The row a view's index names; null when none does.
    const DeviceRow* rowOf(const QModelIndex& index) const;
    void layoutColumns();

    const std::shared_ptr<MainModel> m_model;
    const std::function<void(const DeviceRow&)> m_rename;
    const std::shared_ptr<kit::Pasteboard> m_pasteboard;
    DeviceTableModel* m_table = nullptr;
    Rows* m_view = nullptr;
    DeviceListHeader* m_header = nullptr;
    QLabel* m_empty = nullptr;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
