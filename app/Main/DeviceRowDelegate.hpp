#pragma once

#include <QStyledItemDelegate>

namespace app {

// Paints the cells of the computer list (DeviceList) to the list's sizes and
// colours, from what the model gives through its roles (DeviceTableModel):
// inside each cell's rectangle, the row's background (selected, else under
// the pointer, else the card's surface), the computer glyph with its pin in
// the first kGlyphWidth px of the cell that holds it (active or not,
// favourite or not), and the cell's text in the cell's font, faded on an
// offline row (the Access text on an inactive one), cut with an ellipsis.
// It asks nothing of the model but roles, so a proxy model between the
// table and the view changes nothing. Tool tips come from the model, none
// over the glyph. Main thread only.
class DeviceRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 43;
    static constexpr int kGlyphWidth = 34;
    static constexpr int kGlyphSize = 22;
    static constexpr int kCellPadding = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws a text of the list, a cell's or a column title: on one line,
    // kCellPadding px in from the left of `cell`, cut with an ellipsis to fit.
    static void drawCell(QPainter& painter, const QRectF& cell, const QString& text,
                         const QFont& font, const QColor& colour);
    // Whether drawCell cuts `text` in `cell`.
    static bool cut(const QRectF& cell, const QString& text, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace app
