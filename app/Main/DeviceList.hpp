#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <array>
#include <map>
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

class MainModel;

// The list of computers in the main window: a card with a fixed header of
// four columns (Computer, Address, User, Access) beside a glyph column, a
// separator, and one 43 px row per row of the model, in its order; the
// model's explanatory text in the middle while there are none.
//
// A click selects a row, a double click or Return connects, the arrows move
// the selection, F2 renames, and each row has its context menu. Rows are
// painted, only those in view, and redrawn when the model's rows or
// selection change. Every cell shows its whole text as a tool tip, whatever
// the hover-hint switch says. Text from the network is drawn as plain text.
// Main thread only.
class DeviceList final : public Card
{
    Q_OBJECT
public:
    static constexpr int kGlyphWidth = 34;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kRowHeight = 43;
    static constexpr int kCellPadding = 4;
    static constexpr int kGlyphSize = 22;
    static constexpr int kEmptyPadding = 24;
    static constexpr std::array<double, 4> kWeights = {1.7, 1.3, 0.8, 2.2};

    // The four column widths for rows `width` px wide (the glyph column
    // taken off first); zeros when nothing is left.
    static std::array<double, 4> columnWidths(double width);

    // `pasteboard` receives "Copy address".
    DeviceList(std::shared_ptr<MainModel> model, std::shared_ptr<kit::Pasteboard> pasteboard,
               QWidget* parent = nullptr);
    ~DeviceList() override;

    // The rows as last drawn.
    const std::vector<DeviceRow>& rows() const { return m_rows; }
    // The id of the row under the pointer.
    const std::optional<std::string>& hover() const { return m_hover; }
    // The scrolling part that holds the rows and takes the keyboard focus.
    QAbstractScrollArea* rowsArea() const;
    // Where row `index` is, in the coordinates of the rows' viewport.
    QRect rowRect(int index) const;
    QLabel* emptyLabel() const { return m_empty; }
    // The context menu for a row, as its entries are now.
    QMenu* makeMenu(const DeviceRow& row);
    // What a double click does: selects the row and connects to it.
    void activate(const DeviceRow& row);
    // The name assistive tools give a row: its non-empty texts, then
    // "pinned" for a favourite, joined with ", ".
    static std::string accessibleLabel(const DeviceRow& row);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Header;
    class Rows;
    friend class Rows;

    void reload();
    void dropStaleAccessibleRows();
    void paintEmptyText();
    void selectionChanged();
    void setHover(const std::optional<std::string>& id);
    int rowAt(const QPoint& viewportPoint) const;
    // The index of the row `id` names; -1 when no row does.
    int indexOf(const std::string& id) const;
    void paintRows(QPainter& painter, const QRect& area);
    void scrollToSelection();

    const std::shared_ptr<MainModel> m_model;
    const std::shared_ptr<kit::Pasteboard> m_pasteboard;
    std::vector<DeviceRow> m_rows;
    std::optional<std::string> m_hover;
    Header* m_header = nullptr;
    Rows* m_area = nullptr;
    QLabel* m_empty = nullptr;
    std::vector<kit::Subscription> m_watches;
    // The accessible elements made for rows so far, by row id; each goes
    // when its row does.
    std::map<std::string, QAccessible::Id> m_accessibleRows;

    friend class AccessibleRow;
    friend class AccessibleRows;
};

}  // namespace app
