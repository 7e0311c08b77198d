#include "app/Viewer/Dialogs/FileChooser.hpp"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "app/core/Viewer/Window/ChooserColumns.hpp"

namespace app {
namespace {

// Shares the list's width among its columns again whenever what they hold
// or the list's width changes, once per turn of the event loop however many
// changes came (a folder's entries come in many steps). A child of the
// list, which it outlives never.
class ColumnFitter final : public QObject
{
public:
    explicit ColumnFitter(QTreeView& list) : QObject(&list), m_list(list)
    {
        m_later.setSingleShot(true);
        m_later.setInterval(0);
        connect(&m_later, &QTimer::timeout, this, &ColumnFitter::fit);
        list.viewport()->installEventFilter(this);
        QHeaderView* header = list.header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Fixed);
        watch(list.model());
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            m_later.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QAbstractItemModel* model)
    {
        if (model == nullptr) {
            return;
        }
        const auto later = [this] { m_later.start(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
    }

    void fit()
    {
        QHeaderView* header = m_list.header();
        // QTreeView keeps its own measure protected.
        const QAbstractItemView& view = m_list;
        std::vector<int> wanted;
        for (int column = 0; column < header->count(); ++column) {
            wanted.push_back(
                header->isSectionHidden(column)
                    ? 0
                    : std::max(view.sizeHintForColumn(column), header->sectionSizeHint(column)));
        }
        const std::vector<int> widths = chooserColumns::widths(wanted, m_list.viewport()->width());
        for (int column = 0; column < header->count(); ++column) {
            if (!header->isSectionHidden(column)) {
                header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
            }
        }
    }

    QTreeView& m_list;
    QTimer m_later;
};

}  // namespace

QTreeView* FileChooser::detailList(const QFileDialog& chooser)
{
    // Qt's name for it.
    return chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
}

void FileChooser::fitColumns(QFileDialog& chooser)
{
    if (QTreeView* list = detailList(chooser)) {
        new ColumnFitter(*list);
    }
}

}  // namespace app
