#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "app/core/Main/DeviceRow.hpp"

namespace app {

// The rows of the computer list as a Qt table model, in the main window
// model's order: one row per DeviceRow, four columns (Computer, Address,
// User, Access). The view draws them through DeviceRowDelegate; this model
// gives each cell its text and font, its whole text as a tool tip shown
// literally, what assistive tools read ("pinned" describes a pinned
// computer's first cell), and through its own roles the row's computer and
// states and which cell holds the glyph. A new list of rows arrives through setRows(), which tells
// the view which rows went, moved, came or changed, so that the view keeps its place, its selection
// and its accessible elements. Main thread only.
class DeviceTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        computer,
        address,
        user,
        access,
    };
    // What every cell of a row tells beside Qt's roles.
    enum Role
    {
        // The row's computer id (a QString).
        IdRole = Qt::UserRole + 1,
        // DeviceRow::active, favourite and offline() (bools).
        ActiveRole,
        FavouriteRole,
        OfflineRole,
        // Whether the cell begins with the computer glyph (a bool): the
        // Computer cell does.
        GlyphRole,
    };
    static constexpr int kColumns = 4;

    explicit DeviceTableModel(QObject* parent = nullptr);

    // The rows as the view shows them now.
    const std::vector<DeviceRow>& rows() const { return m_rows; }
    // Takes the next list of rows.
    void setRows(const std::vector<DeviceRow>& rows);
    // The index of the row `id` names; -1 when no row does.
    int indexOf(const std::string& id) const;

    // The text of a column of a row.
    static const std::string& cellText(const DeviceRow& row, int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<DeviceRow> m_rows;
};

}  // namespace app
