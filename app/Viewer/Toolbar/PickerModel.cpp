/*
 * Presents a snapshot of the group's actions as rows. The snapshot is replaced only between
 * beginResetModel and endResetModel, so views see rows change only through a reset.
 */
#include "app/Viewer/Toolbar/PickerModel.hpp"

#include <QAction>
#include <QActionGroup>

namespace app {

PickerModel::PickerModel(QActionGroup& group, QObject* parent)
    : QAbstractListModel(parent), m_group(group), m_actions(group.actions())
{}

void PickerModel::refilled()
{
    beginResetModel();
    m_actions = m_group.actions();
    endResetModel();
}

QAction* PickerModel::actionAt(int row) const
{
    // A row outside the snapshot gives null, which data() turns into an empty QVariant.
    return row >= 0 && row < m_actions.size() ? m_actions[row] : nullptr;
}

int PickerModel::checkedRow() const
{
    // Scans in row order and gives the first checked action's row, or -1 when none is checked.
    for (int row = 0; row < m_actions.size(); ++row) {
        if (m_actions[row]->isChecked()) {
            return row;
        }
    }
    return -1;
}

int PickerModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_actions.size());
}

QVariant PickerModel::data(const QModelIndex& index, int role) const
{
    const QAction* action = index.isValid() ? actionAt(index.row()) : nullptr;
    if (action == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return action->iconText();
        case Qt::ToolTipRole:
            return action->toolTip();
        case Qt::UserRole:
            return action->data();
        default:
            return {};
    }
}

}  // namespace app
