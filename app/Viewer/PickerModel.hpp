#pragma once

#include <QAbstractListModel>
#include <vector>

#include "app/core/Viewer/State/PickerEntries.hpp"

namespace app {

// The entries of a toolbar picker as a Qt list model: the title to show, the
// hint as the tool tip, the entry's value under Qt::UserRole. Its rows change
// only when the list does: setting the same entries again changes nothing,
// so an open list keeps its place. Main thread only.
class PickerModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PickerModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // The list, when it differs from the one shown.
    void setEntries(std::vector<PickerEntry> entries);
    const std::vector<PickerEntry>& entries() const { return m_entries; }
    // The row of the entry with this value, or -1.
    int rowOf(int id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<PickerEntry> m_entries;
};

}  // namespace app
