#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace app {

// Paints the cells of the computer list (DeviceTableModel in DeviceList's
// view) to the exact sizes and colours of the list: the row's background
// (selected, else under the pointer, else the card's surface) across every
// cell, the computer glyph with its pin in the first 34 px of the Computer
// cell, and each text in its font and colour, cut with an ellipsis, at the
// column's exact place (the columns share the rows' width by weight, in
// fractions of a pixel). Tool tips come from the model, none over the glyph.
// Main thread only.
class DeviceRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // `hoveredRow` answers which row is under the pointer (-1 for none).
    DeviceRowDelegate(std::function<int()> hoveredRow, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const std::function<int()> m_hoveredRow;
};

}  // namespace app
