/*
 * Holds the computer list's rows for the view and answers the view's questions about each cell.
 * setRows turns a new list into single-row steps, each announced to the view as it is applied.
 * data and headerData read those rows and the shared column titles, and DeviceRowDelegate reads
 * the custom roles to draw.
 */
#include "app/Main/DeviceTableModel.hpp"

#include <QTextDocument>
#include <algorithm>
#include <utility>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/MainTexts.hpp"
#include "app/core/Main/RowChanges.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceTableModel::setRows(const std::vector<DeviceRow>& rows)
{
    // Steps are applied in order, and each index is taken from m_rows as the earlier steps left
    // it, so `at` is worked out again for every step.
    for (RowStep& step : rowSteps(m_rows, rows)) {
        const auto at = m_rows.begin() + step.index;
        switch (step.kind) {
            case RowStep::Kind::remove:
                // Each begin call comes before the vector changes and each end call after, so the
                // view sees the rows before and after the change.
                beginRemoveRows({}, step.index, step.index);
                m_rows.erase(at);
                endRemoveRows();
                break;
            case RowStep::Kind::move: {
                beginMoveRows({}, step.index, step.index, {}, step.to);
                DeviceRow moving = std::move(*at);
                m_rows.erase(at);
                m_rows.insert(m_rows.begin() + step.to, std::move(moving));
                endMoveRows();
                break;
            }
            case RowStep::Kind::insert:
                beginInsertRows({}, step.index, step.index);
                m_rows.insert(at, std::move(step.row));
                endInsertRows();
                break;
            case RowStep::Kind::change:
                *at = std::move(step.row);
                // A changed row repaints all of its cells, from column 0 to kColumns - 1, since
                // any of its texts or states may differ.
                emit dataChanged(index(step.index, 0), index(step.index, kColumns - 1));
                break;
        }
    }
}

int DeviceTableModel::indexOf(const std::string& id) const
{
    // A linear search by id that returns the first row whose id matches.
    const auto found = std::ranges::find(m_rows, id, &DeviceRow::id);
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

const std::string& DeviceTableModel::cellText(const DeviceRow& row, int column)
{
    switch (column) {
        case computer:
            return row.name;
        case address:
            return row.address;
        case user:
            return row.user;
        // The Access column, and any other column number, gives the access text; the reference
        // stays valid as long as `row` does.
        default:
            return row.access;
    }
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    // This check keeps index.row() inside m_rows before the vector is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DeviceRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const std::string& text = cellText(row, index.column());
    switch (role) {
        case Qt::DisplayRole:
            return toQString(text);
        case Qt::FontRole:
            return Appearance::font(index.column() == computer ? theme::kBold : theme::kBody);
        case IdRole:
            return toQString(row.id);
        case ActiveRole:
            return row.active;
        case FavouriteRole:
            return row.favourite;
        case OfflineRole:
            return row.offline();
        case GlyphRole:
            return index.column() == computer;
        case Qt::ToolTipRole:
            // Text from the network, shown as it stands even where it looks
            // like markup.
            return text.empty()
                       ? QVariant()
                       : QVariant(Qt::convertFromPlainText(toQString(text), Qt::WhiteSpaceNoWrap));
        case Qt::AccessibleDescriptionRole:
            // Only the Computer cell of a favourite row says it is pinned.
            return index.column() == computer && row.favourite
                       ? QVariant(toQString(mainTexts::kPinned))
                       : QVariant();
        default:
            return {};
    }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles for sections 0 to 3 are given, so kColumnTitles is never read
    // out of range.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return {};
    }
    return toQString(mainTexts::kColumnTitles[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex& index) const
{
    // Cells can be selected but not edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace app
