#include "app/Viewer/Dialogs/FileChooser.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <vector>

#include "app/core/Viewer/Window/ChooserColumns.hpp"

namespace app {
namespace {

// Calls `changed` on `receiver` whenever the entries of the list's model
// (null: none) come, go or change.
template <class Changed>
void watchEntries(const QAbstractItemModel* model, const QObject* receiver, Changed changed)
{
    if (model == nullptr) {
        return;
    }
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, changed);
}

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
        watchEntries(list.model(), this, [this] { m_later.start(); });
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

// Draws the names of the list cut by FileChooser::cutName, each told from
// the others of its folder; what tells them apart is found again for the
// folder shown when its names come or go: entries that come or go, a new
// order or filter, a new model, a name not among those known. Not for the
// sizes, dates and pictures that the file-system model tells of many times
// while it gathers a folder: finding the parts again takes 26 ms for 10,000
// names, and was done for each. Its size hints stay Qt's, the whole name's,
// so the columns are shared for whole names. A child of the list.
class NameCutter final : public QStyledItemDelegate
{
public:
    explicit NameCutter(QTreeView& list) : QStyledItemDelegate(&list)
    {
        const QAbstractItemModel* model = list.model();
        if (model == nullptr) {
            return;
        }
        const auto forget = [this] { m_parts.clear(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                    if (renamed(first, last, roles)) {
                        m_parts.clear();
                    }
                });
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        const QWidget* widget = shown.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // Where the style draws the text, less the margin it keeps inside.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int room =
            style->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget).width() - 2 * margin;
        const QFontMetrics metrics(shown.font);
        if (room > 0 && metrics.horizontalAdvance(shown.text) > room) {
            shown.text = FileChooser::cutName(shown.text, partOf(index, shown.text), metrics, room);
        }
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    }

private:
    chooserNames::Part partOf(const QModelIndex& index, const QString& name) const
    {
        const QModelIndex folder = index.parent();
        if (m_parts.isEmpty() || folder != m_folder) {
            m_parts.clear();
            m_folder = folder;
            const QAbstractItemModel* model = index.model();
            const int rows = model->rowCount(folder);
            std::vector<std::u16string> names;
            names.reserve(static_cast<std::size_t>(rows));
            QStringList shown;
            for (int row = 0; row < rows; ++row) {
                shown << model->index(row, 0, folder).data().toString();
                names.push_back(shown.back().toStdU16String());
            }
            const std::vector<chooserNames::Part> parts = chooserNames::distinctParts(names);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                m_parts.insert(shown[i], parts[static_cast<std::size_t>(i)]);
            }
        }
        return m_parts.value(name);
    }

    // Whether the changed entries from `first` to `last` hold a name of the
    // folder known that is not among its names known.
    bool renamed(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) const
    {
        const bool names =
            roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
        if (m_parts.isEmpty() || !names || first.column() > 0 || first.parent() != m_folder) {
            return false;
        }
        for (int row = first.row(); row <= last.row(); ++row) {
            if (!m_parts.contains(first.siblingAtRow(row).siblingAtColumn(0).data().toString())) {
                return true;
            }
        }
        return false;
    }

    // The folder whose names m_parts holds, until its names change.
    mutable QPersistentModelIndex m_folder;
    mutable QHash<QString, chooserNames::Part> m_parts;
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
        list->setItemDelegateForColumn(0, new NameCutter(*list));
    }
}

QString FileChooser::cutName(const QString& name, const chooserNames::Part& part,
                             const QFontMetrics& metrics, int room)
{
    if (metrics.horizontalAdvance(name) <= room) {
        return name;
    }
    const QChar ellipsis(u'\u2026');
    QString middle = metrics.elidedText(name, Qt::ElideMiddle, room);
    const qsizetype cut = middle.indexOf(ellipsis);
    const auto begin = static_cast<qsizetype>(part.begin);
    const auto end = static_cast<qsizetype>(part.end);
    // The middle cut tells the name apart when its start or its end shows
    // past what any other name shares.
    if (cut < 0 || begin >= end || end > name.size() ||
        cut > static_cast<qsizetype>(part.sharedStart) ||
        middle.size() - cut - 1 > static_cast<qsizetype>(part.sharedEnd)) {
        return middle;
    }
    const QString start = name.left(begin);
    const QString differ = name.mid(begin, end - begin);
    const QString finish = name.mid(end);
    const int cuts = (start.isEmpty() ? 0 : 1) + (finish.isEmpty() ? 0 : 1);
    const int differWidth = metrics.horizontalAdvance(differ);
    if (differWidth + cuts * metrics.horizontalAdvance(ellipsis) > room) {
        const QString lead = start.isEmpty() ? QString() : QString(ellipsis);
        return lead + metrics.elidedText(name.mid(begin), Qt::ElideRight,
                                         room - metrics.horizontalAdvance(lead));
    }
    // The start and the end share what is left, either giving the other
    // what it does not need.
    const int left = room - differWidth;
    int startRoom = left / 2;
    int finishRoom = left - startRoom;
    if (metrics.horizontalAdvance(start) <= startRoom) {
        finishRoom = left - metrics.horizontalAdvance(start);
    } else if (metrics.horizontalAdvance(finish) <= finishRoom) {
        startRoom = left - metrics.horizontalAdvance(finish);
    }
    return metrics.elidedText(start, Qt::ElideRight, startRoom) + differ +
           metrics.elidedText(finish, Qt::ElideLeft, finishRoom);
}

}  // namespace app
