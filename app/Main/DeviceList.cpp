#include "app/Main/DeviceList.hpp"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/Clipboard/Pasteboard.hpp"

#include "app/Main/DeviceListHeader.hpp"
#include "app/Main/DeviceRowDelegate.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/RowMenu.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

// The view of the rows: the model's keys, clicks that select only with the
// left button, and the row menu. It follows whichever model it is given:
// the list sizes the new model's columns and watches its selection.
class DeviceList::Rows final : public QTreeView
{
public:
    explicit Rows(DeviceList& list) : m_list(list) {}

    void setModel(QAbstractItemModel* model) override
    {
        QTreeView::setModel(model);
        m_list.layoutColumns();
        m_list.showSelection(false);
    }

    void setSelectionModel(QItemSelectionModel* selection) override
    {
        // The view does not delete a selection model it stops using.
        if (selectionModel() != nullptr) {
            disconnect(selectionModel(), nullptr, &m_list, nullptr);
        }
        QTreeView::setSelectionModel(selection);
        connect(selection, &QItemSelectionModel::selectionChanged, &m_list,
                [this] { m_list.viewSelectionChanged(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // Below the last row the card's surface shows.
            QPainter painter(viewport());
            painter.fillRect(event->rect(),
                             Appearance::color(Appearance::paletteOf(*this).surface()));
        }
        QTreeView::paintEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button selects: the row menu leaves the selection
        // as it is.
        if (event->button() != Qt::LeftButton) {
            event->accept();
            return;
        }
        QTreeView::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // A double click on a row, and only with the left button, connects.
        event->accept();
        if (event->button() != Qt::LeftButton) {
            return;
        }
        if (const DeviceRow* row = m_list.rowOf(indexAt(event->position().toPoint()))) {
            m_list.activate(DeviceRow(*row));
        }
    }

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* /*event*/) const override
    {
        // A row is chosen, never unchosen: a click beside the rows or with
        // Ctrl keeps the selection.
        return index.isValid() ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                               : QItemSelectionModel::NoUpdate;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        MainModel& model = *m_list.m_model;
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                model.connectSelected();
                break;
            case Qt::Key_Up:
                model.moveSelection(-1);
                break;
            case Qt::Key_Down:
                model.moveSelection(1);
                break;
            case Qt::Key_F2:
                if (const auto& selected = model.selection().get()) {
                    if (const DeviceRow* row = m_list.rowOf(m_list.indexOf(*selected))) {
                        m_list.m_dialogs->startRenaming(*row);
                    }
                }
                break;
            default:
                QTreeView::keyPressEvent(event);
                return;
        }
        event->accept();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QModelIndex index;
        QPoint at = event->globalPos();
        if (event->reason() == QContextMenuEvent::Keyboard) {
            // The menu key names no point: the menu is the selected row's,
            // shown on that row.
            const auto& selected = m_list.m_model->selection().get();
            index = selected ? m_list.indexOf(*selected) : QModelIndex();
            if (!index.isValid()) {
                return;
            }
            m_list.showSelection(true);
            const QRect box = m_list.rowRect(index.row());
            at = viewport()->mapToGlobal(QPoint(DeviceRowDelegate::kGlyphWidth, box.center().y()));
        } else {
            index = indexAt(event->pos());
        }
        const DeviceRow* row = m_list.rowOf(index);
        if (row == nullptr) {
            return;
        }
        QMenu* menu = m_list.makeMenu(*row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    }

private:
    DeviceList& m_list;
};

std::array<double, 4> DeviceList::columnWidths(double width)
{
    std::array<double, 4> widths{};
    const double room = width - DeviceRowDelegate::kGlyphWidth;
    // A width that is not a number fails the comparison and leaves zeros.
    if (!(room > 0)) {
        return widths;
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = kWeights[i] * room / 6.0;
    }
    return widths;
}

DeviceList::DeviceList(std::shared_ptr<MainModel> model, std::shared_ptr<MainDialogs> dialogs,
                       std::shared_ptr<kit::Pasteboard> pasteboard, QWidget* parent)
    : Card(8, parent),
      m_model(std::move(model)),
      m_dialogs(std::move(dialogs)),
      m_pasteboard(std::move(pasteboard))
{
    m_table = new DeviceTableModel(this);
    m_view = new Rows(*this);
    m_header = new DeviceListHeader([this] { layoutColumns(); });
    m_view->setHeader(m_header);
    m_view->setModel(m_table);
    m_view->setItemDelegate(new DeviceRowDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setIndentation(0);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTabKeyNavigation(false);
    m_view->setAutoScroll(false);
    m_view->setDragEnabled(false);
    m_view->setSortingEnabled(false);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->verticalScrollBar()->setSingleStep(DeviceRowDelegate::kRowHeight);
    m_view->addScrollBarWidget(new DeviceListCorner, Qt::AlignTop);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->viewport()->setMouseTracking(true);
    // The cells' tool tips are status texts, not hover hints.
    HintSwitch::setPreview(*m_view->viewport(), true);
    setContent(m_view);
    setFocusProxy(m_view);

    m_empty = new QLabel(m_view->viewport());
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Appearance::font(theme::kBody));
    m_empty->setForegroundRole(QPalette::WindowText);
    paintEmptyText();
    auto* emptyLayout = new QVBoxLayout(m_view->viewport());
    // The padding is the layout's, around the label.
    emptyLayout->setContentsMargins(kEmptyPadding, kEmptyPadding, kEmptyPadding, kEmptyPadding);
    emptyLayout->addWidget(m_empty);

    MainModel& m = *m_model;
    const auto reloadOn = [this](auto& observable) {
        m_watches.push_back(observable.subscribe([this](const auto&) { reload(); }));
    };
    reloadOn(m.shownRows());
    reloadOn(m.discoveryUnavailable());
    m_watches.push_back(m.selection().subscribe([this](const auto&) { showSelection(true); }));
    reload();
}

DeviceList::~DeviceList() = default;

const std::vector<DeviceRow>& DeviceList::rows() const { return m_table->rows(); }

QTreeView* DeviceList::rowsArea() const { return m_view; }

void DeviceList::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_empty != nullptr) {
        paintEmptyText();
    }
}

void DeviceList::paintEmptyText()
{
    // The secondary text of a card, which no role of the palette holds.
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText,
                     Appearance::color(Appearance::paletteOf(*this).surfaceSecondaryText()));
    m_empty->setPalette(palette);
}

void DeviceList::reload()
{
    m_showingSelection = true;
    m_table->setRows(m_model->shownRows().get());
    m_showingSelection = false;
    m_empty->setText(toQString(m_model->emptyText()));
    m_empty->setVisible(rows().empty());
    showSelection(false);
    m_view->viewport()->update();
}

void DeviceList::activate(const DeviceRow& row)
{
    m_model->selection().set(row.id);
    m_model->connect(row, true);
}

void DeviceList::showSelection(bool scroll)
{
    const auto& selected = m_model->selection().get();
    const QModelIndex index = selected ? indexOf(*selected) : QModelIndex();
    const int row = index.row();
    QItemSelectionModel& selection = *m_view->selectionModel();
    m_showingSelection = true;
    if (!index.isValid()) {
        selection.clearSelection();
    } else {
        if (!selection.isRowSelected(row, {}) || selection.currentIndex().row() != row) {
            selection.setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        if (scroll) {
            // Only as far as needed to show the whole row.
            QScrollBar& bar = *m_view->verticalScrollBar();
            const int top = row * DeviceRowDelegate::kRowHeight;
            const int bottom = top + DeviceRowDelegate::kRowHeight;
            const int height = m_view->viewport()->height();
            if (top < bar.value()) {
                bar.setValue(top);
            } else if (bottom > bar.value() + height) {
                bar.setValue(bottom - height);
            }
        }
    }
    m_showingSelection = false;
}

void DeviceList::viewSelectionChanged()
{
    if (m_showingSelection) {
        return;
    }
    const QModelIndexList chosen = m_view->selectionModel()->selectedRows();
    if (!chosen.isEmpty()) {
        if (const DeviceRow* row = rowOf(chosen.front())) {
            m_model->selection().set(row->id);
        }
    }
}

QModelIndex DeviceList::indexOf(const std::string& id) const
{
    const QAbstractItemModel& model = *m_view->model();
    const QString wanted = toQString(id);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data(DeviceTableModel::IdRole).toString() == wanted) {
            return index;
        }
    }
    return {};
}

const DeviceRow* DeviceList::rowOf(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return nullptr;
    }
    const int found =
        m_table->indexOf(index.data(DeviceTableModel::IdRole).toString().toStdString());
    return found < 0 ? nullptr : &rows()[static_cast<std::size_t>(found)];
}

QRect DeviceList::rowRect(int index) const
{
    const QRect cell = m_view->visualRect(m_view->model()->index(index, 0));
    return {0, cell.top(), m_view->viewport()->width(), cell.height()};
}

void DeviceList::layoutColumns()
{
    const int width = m_view->viewport()->width();
    const auto widths = columnWidths(width);
    // Whole-pixel sections that end where the exact columns do, rounded.
    double edge = DeviceRowDelegate::kGlyphWidth;
    int previous = 0;
    for (int i = 0; i < DeviceTableModel::kColumns; ++i) {
        edge += widths[static_cast<std::size_t>(i)];
        const int end =
            i + 1 == DeviceTableModel::kColumns ? width : static_cast<int>(std::lround(edge));
        m_header->resizeSection(i, std::max(0, end - previous));
        previous = std::max(previous, end);
    }
}

QMenu* DeviceList::makeMenu(const DeviceRow& row)
{
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    for (const RowMenu::Entry entry : RowMenu::entries(*m_model, row)) {
        if (entry == RowMenu::Entry::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(plainTitle(RowMenu::label(entry)));
        action->setToolTip(toQString(RowMenu::hint(entry)));
        connect(action, &QAction::triggered, this, [this, row, entry] {
            RowMenu::run(*m_model, *m_dialogs, row, entry, *m_pasteboard);
        });
    }
    return menu;
}

}  // namespace app
