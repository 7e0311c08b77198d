#include "app/Viewer/Dialogs/FileChooser.hpp"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "app/core/Viewer/Window/ChooserColumns.hpp"

namespace app {
namespace {

// Shares the list's width among its columns (chooserColumns) when the
// chooser opens and whenever its folder changes, again as the folder's
// entries come in and as the list changes size, once per turn of the event
// loop however many changes came (a folder's entries come in many steps),
// until the person drags a column's edge: the columns then keep the widths
// the person gave them until the folder changes. Every column stays one the
// person can widen or narrow. A child of the list, which it outlives never.
class ColumnFitter final : public QObject
{
public:
    ColumnFitter(QFileDialog& chooser, QTreeView& list) : QObject(&list), m_list(list)
    {
        m_later.setSingleShot(true);
        m_later.setInterval(0);
        connect(&m_later, &QTimer::timeout, this, &ColumnFitter::fit);
        m_viewport = list.viewport();
        m_viewport->installEventFilter(this);
        QHeaderView* header = list.header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Interactive);
        // A column resized while the person holds a button on the header:
        // theirs. Qt resizes columns of its own accord too (a new model).
        m_headerViewport = header->viewport();
        m_headerViewport->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this] {
            if (m_pressed) {
                m_heldByPerson = true;
            }
        });
        connect(&chooser, &QFileDialog::directoryEntered, this, &ColumnFitter::newFolder);
        watch(list.model());
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // By the objects alone: the list may be going.
        if (watched == m_viewport && event->type() == QEvent::Resize) {
            m_later.start();
        } else if (watched == m_headerViewport) {
            if (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick) {
                m_pressed = true;
            } else if (event->type() == QEvent::MouseButtonRelease) {
                m_pressed = false;
            }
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

    void newFolder()
    {
        m_heldByPerson = false;
        m_later.start();
    }

    void fit()
    {
        // A folder shown anew (the chooser's own, or one typed into its
        // path) is a new folder too.
        if (m_list.rootIndex() != m_folder) {
            m_folder = m_list.rootIndex();
            m_heldByPerson = false;
        }
        if (m_heldByPerson) {
            return;
        }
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
        const std::vector<int> widths = chooserColumns::widths(wanted, m_list.viewport()->width(),
                                                               header->minimumSectionSize());
        for (int column = 0; column < header->count(); ++column) {
            if (!header->isSectionHidden(column)) {
                header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
            }
        }
    }

    QTreeView& m_list;
    QObject* m_viewport = nullptr;
    QObject* m_headerViewport = nullptr;
    QTimer m_later;
    // The folder the columns were last fitted for.
    QPersistentModelIndex m_folder;
    // The person resized a column since the folder was shown.
    bool m_heldByPerson = false;
    // A mouse button is down on the header.
    bool m_pressed = false;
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
        new ColumnFitter(chooser, *list);
    }
}

}  // namespace app
