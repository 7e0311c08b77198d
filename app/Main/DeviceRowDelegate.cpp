#include "app/Main/DeviceRowDelegate.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <utility>

#include "app/Main/DeviceList.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/ComputerGlyph.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

DeviceRowDelegate::DeviceRowDelegate(std::function<int()> hoveredRow, QObject* parent)
    : QStyledItemDelegate(parent), m_hoveredRow(std::move(hoveredRow))
{}

void DeviceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const auto* model = qobject_cast<const DeviceTableModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (model == nullptr || view == nullptr) {
        return;
    }
    const DeviceRow& row = model->rows()[static_cast<std::size_t>(index.row())];
    const Palette palette = Appearance::paletteOf(*view);
    const RGB surface = palette.surface();
    const RGB text = palette.text();
    RGB background = surface;
    if (option.state.testFlag(QStyle::State_Selected)) {
        background = surface.mixedToward(theme::kAccent, 0.6);
    } else if (m_hoveredRow && m_hoveredRow() == index.row()) {
        background = surface.mixedToward(text, 0.1);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, Appearance::color(background));
    const int column = index.column();
    const int top = option.rect.top();
    if (column == DeviceTableModel::computer) {
        constexpr double kInset = (DeviceList::kGlyphWidth - DeviceList::kGlyphSize) / 2.0;
        constexpr double kDrop = (DeviceList::kRowHeight - DeviceList::kGlyphSize) / 2.0;
        ComputerGlyph::paint(*painter,
                             QRectF(option.rect.left() + kInset, top + kDrop,
                                    DeviceList::kGlyphSize, DeviceList::kGlyphSize),
                             row.active, row.favourite);
    }
    // The columns' exact places, which the view's whole-pixel sections round.
    const auto widths = DeviceList::columnWidths(view->viewport()->width());
    double left = DeviceList::kGlyphWidth;
    for (int c = 0; c < column; ++c) {
        left += widths[static_cast<std::size_t>(c)];
    }
    const RGB faded = background.mixedToward(text, Palette::kFade);
    const bool dim = column == DeviceTableModel::access ? !row.active : row.offline();
    DeviceList::drawCell(
        *painter,
        QRectF(left, top, widths[static_cast<std::size_t>(column)], DeviceList::kRowHeight),
        index.data(Qt::DisplayRole).toString(),
        Appearance::font(column == DeviceTableModel::computer ? theme::kBold : theme::kBody),
        Appearance::color(dim ? faded : text));
    painter->restore();
}

QSize DeviceRowDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                  const QModelIndex& /*index*/) const
{
    return {0, DeviceList::kRowHeight};
}

bool DeviceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.column() == DeviceTableModel::computer &&
        event->pos().x() - option.rect.left() < DeviceList::kGlyphWidth) {
        // The glyph has no text of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace app
