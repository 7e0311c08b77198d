/*
 * Shows a vector of picker entries to Qt views as a flat list: setEntries() resets the model only
 * when the list differs, and data() maps roles onto an entry's fields.
 */
#include "app/Viewer/PickerModel.hpp"

#include <utility>

#include "app/Theme/QtText.hpp"

namespace app {

void PickerModel::setEntries(std::vector<PickerEntry> entries)
{
    // Equal lists return before beginResetModel(), so attached views get no reset.
    if (entries == m_entries) {
        return;
    }
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int PickerModel::rowOf(int id) const
{
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].id == id) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

int PickerModel::rowCount(const QModelIndex& parent) const
{
    // A list model has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant PickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const PickerEntry& entry = m_entries[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return toQString(entry.title);
        case Qt::ToolTipRole:
            return toQString(entry.hint);
        case Qt::UserRole:
            return entry.id;
        default:
            return {};
    }
}

}  // namespace app
