#include "app/Main/DeviceRowDelegate.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/ComputerGlyph.hpp"
#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

namespace {

// Where drawCell puts a cell's text.
QRectF textBox(const QRectF& cell)
{
    return cell.adjusted(DeviceRowDelegate::kCellPadding, 0, 0, 0);
}

}  // namespace

bool DeviceRowDelegate::cut(const QRectF& cell, const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text) > static_cast<int>(textBox(cell).width());
}

void DeviceRowDelegate::drawCell(QPainter& painter, const QRectF& cell, const QString& text,
                                 const QFont& font, const QColor& colour)
{
    const QRectF box = textBox(cell);
    if (box.width() <= 0) {
        return;
    }
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown =
        QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void DeviceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const Palette palette =
        option.widget != nullptr ? Appearance::paletteOf(*option.widget) : Palette{};
    const RGB surface = palette.surface();
    const RGB text = palette.text();
    RGB background = surface;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        background = surface.mixedToward(theme::kAccent, 0.6);
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
        background = surface.mixedToward(text, 0.1);
    }
    const bool active = index.data(DeviceTableModel::ActiveRole).toBool();
    // The active glyph's blue would vanish into the blue of a selected row:
    // there the glyph takes the row's text colours, faded while inactive.
    const RGB faded = background.mixedToward(text, Palette::kFade);
    const QColor glyph = Appearance::color(selected ? (active ? text : faded)
                                                    : ControlColors::computerGlyph(active));
    painter->save();
    // Unsmoothed: at a fractional scale a cell's edge falls inside a device
    // pixel, and two smoothed fills each covering part of it left a lighter
    // seam between the cells of a selected row.
    painter->fillRect(option.rect, Appearance::color(background));
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF cell = option.rect;
    if (index.data(DeviceTableModel::GlyphRole).toBool()) {
        constexpr double kInset = (kGlyphWidth - kGlyphSize) / 2.0;
        const double drop = (option.rect.height() - kGlyphSize) / 2.0;
        ComputerGlyph::paint(
            *painter,
            QRectF(option.rect.left() + kInset, option.rect.top() + drop, kGlyphSize, kGlyphSize),
            glyph, index.data(DeviceTableModel::FavouriteRole).toBool());
        cell.setLeft(cell.left() + kGlyphWidth);
    }
    // The Access text tells whether the computer takes this viewer; the
    // others fade while it is not on the network.
    const bool fadedText = index.column() == DeviceTableModel::access
                               ? !active
                               : index.data(DeviceTableModel::OfflineRole).toBool();
    const RGB colour = fadedText ? faded : text;
    drawCell(*painter, cell, index.data(Qt::DisplayRole).toString(),
             index.data(Qt::FontRole).value<QFont>(), Appearance::color(colour));
    painter->restore();
}

QSize DeviceRowDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                  const QModelIndex& /*index*/) const
{
    return {0, kRowHeight};
}

bool DeviceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.data(DeviceTableModel::GlyphRole).toBool() &&
        event->pos().x() - option.rect.left() < kGlyphWidth) {
        // The glyph has no text of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace app
