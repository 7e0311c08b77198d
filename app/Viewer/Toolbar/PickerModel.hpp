#pragma once

#include <QAbstractListModel>
#include <QList>

class QAction;
class QActionGroup;

namespace app {

// A toolbar picker's action group (ViewerActions::picker) as a Qt list
// model, one row per action: the entry's title as it is (the action's icon
// text) to show, its hint as the tool tip, its value (the action's data)
// under Qt::UserRole. Its rows change only when the group is refilled, so
// an open list keeps its place. Main thread only.
class PickerModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PickerModel(QActionGroup& group, QObject* parent = nullptr);

    // The group's actions were made anew.
    void refilled();
    // The action of a row, or none.
    QAction* actionAt(int row) const;
    // The row of the checked action, or -1.
    int checkedRow() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QActionGroup& m_group;
    QList<QAction*> m_actions;
};

}  // namespace app
