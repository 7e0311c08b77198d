#include "app/Main/DeviceList.hpp"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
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
#include "app/Theme/ControlPainting.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/WrappingLabel.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/RowMenu.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

// The view of the rows: its keys (Return, F2, the arrows with nothing
// selected, Shift+F10), clicks that select only with the left button, and
// the row menu. It follows whichever model it is given: the list sizes the
// new model's columns and watches its selection.
class DeviceList::Rows final : public QTreeView
{
public:
    explicit Rows(DeviceList& list) : m_list(list) {}

    void setModel(QAbstractItemModel* model) override
    {
        QTreeView::setModel(model);
        m_list.layoutColumns();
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
        m_list.viewSelectionChanged();
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        QTreeView::scrollTo(index, hint);
        // Qt's tree view, scrolling down to a row below the rows in sight,
        // stops one pixel short: the row's last line would stay hidden.
        const QRect row = visualRect(index);
        const int hidden = row.bottom() - viewport()->rect().bottom();
        if (hint == EnsureVisible && hidden > 0 && row.height() <= viewport()->height()) {
            verticalScrollBar()->setValue(verticalScrollBar()->value() + hidden);
        }
    }

    void takeKeyboardFocus()
    {
        setFocus(Qt::OtherFocusReason);
        m_keyboardFocus = true;
        viewport()->update();
    }

    void takeFocusBack()
    {
        const bool keyboard = m_keyboardFocus;
        setFocus(Qt::OtherFocusReason);
        m_keyboardFocus = keyboard;
        viewport()->update();
    }

    // Opens the menu of the selected row on that row; nothing when no row is
    // selected.
    void openSelectedMenu()
    {
        const QModelIndex index = m_list.selectedIndex();
        const DeviceRow* row = m_list.rowOf(index);
        if (row == nullptr) {
            return;
        }
        scrollTo(index, EnsureVisible);
        const QRect box = visualRect(index);
        m_list.popUpMenu(*row, viewport()->mapToGlobal(
                                   QPoint(DeviceRowDelegate::kGlyphWidth, box.center().y())));
    }

protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override
    {
        // Qt's view, in single selection, selects another row in place of
        // a current one that goes; here a computer that goes takes the
        // selection with it, and nothing is chosen in its place.
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.parent() == parent && current.row() >= start &&
            current.row() <= end) {
            selectionModel()->clearCurrentIndex();
        }
        QTreeView::rowsAboutToBeRemoved(parent, start, end);
    }

    void paintEvent(QPaintEvent* event) override
    {
        {
            // Below the last row the card's surface shows.
            QPainter painter(viewport());
            painter.fillRect(event->rect(),
                             Appearance::color(Appearance::paletteOf(*this).surface()));
        }
        QTreeView::paintEvent(event);
        // With no current row (none yet, or the one there was has gone)
        // the mark runs around the list itself: the keyboard is here, and
        // Down or Up reaches a row.
        if (hasFocus() && m_keyboardFocus && !currentIndex().isValid()) {
            QPainter painter(viewport());
            paintFocusRing(painter, QRectF(viewport()->rect()), kFocusRadius,
                           Appearance::paletteOf(*this).text());
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button selects: the row menu leaves the selection
        // as it is.
        m_keyboardFocus = false;
        viewport()->update();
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
        // A modifier alone acts on nothing here: Alt on its way to the menu
        // bar (Alt+F) leaves a list the person clicked unmarked.
        const int key = event->key();
        const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control ||
                              key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Meta ||
                              key == Qt::Key_Super_L || key == Qt::Key_Super_R;
        if (!m_keyboardFocus && !modifier) {
            m_keyboardFocus = true;
            viewport()->update();
        }
        const bool nothingSelected = !m_list.selectedIndex().isValid();
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_list.m_model->connectSelected();
                break;
            case Qt::Key_F2:
                if (const DeviceRow* row = m_list.rowOf(m_list.selectedIndex())) {
                    m_list.m_rename(*row);
                }
                break;
            case Qt::Key_Up:
            case Qt::Key_Down:
                // With nothing selected, a step down chooses the first row
                // and a step up the last; Qt's view would step from its
                // current row, which a cleared selection leaves behind.
                if (nothingSelected && model()->rowCount() > 0) {
                    const int row = event->key() == Qt::Key_Down ? 0 : model()->rowCount() - 1;
                    setCurrentIndex(model()->index(row, 0));
                    break;
                }
                QTreeView::keyPressEvent(event);
                return;
            case Qt::Key_F10:
                // Shift+F10 is the keyboard's other way to the context menu.
                if (event->modifiers() == Qt::ShiftModifier) {
                    openSelectedMenu();
                    break;
                }
                QTreeView::keyPressEvent(event);
                return;
            default:
                QTreeView::keyPressEvent(event);
                return;
        }
        event->accept();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (event->reason() == QContextMenuEvent::Keyboard) {
            // The menu key names no point: the menu is the selected row's,
            // shown on that row.
            openSelectedMenu();
            return;
        }
        if (const DeviceRow* row = m_list.rowOf(indexAt(event->pos()))) {
            m_list.popUpMenu(*row, event->globalPos());
        }
    }

protected:
    // The keyboard's place: a mark around the current row, across the
    // whole row, while the list has the keyboard focus and the keyboard is
    // in use there (the focus came by Tab or the program's move, or keys
    // were pressed since), as the buttons mark their focus (marksFocus); a
    // click takes it away.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override
    {
        QTreeView::drawRow(painter, option, index);
        const QModelIndex current = currentIndex();
        if (hasFocus() && m_keyboardFocus && current.isValid() && current.row() == index.row() &&
            current.parent() == index.parent()) {
            const QRectF row(0, option.rect.top(), viewport()->width(), option.rect.height());
            paintFocusRing(*painter, row, kFocusRadius, Appearance::paletteOf(*this).text());
        }
    }

    // The mark spans the row, more than the cell Qt would repaint.
    void focusInEvent(QFocusEvent* event) override
    {
        if (const auto marks = marksFocus(*this, event->reason())) {
            m_keyboardFocus = *marks;
        }
        QTreeView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTreeView::focusOutEvent(event);
        viewport()->update();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTreeView::currentChanged(current, previous);
        viewport()->update();
    }

private:
    static constexpr qreal kFocusRadius = 3;

    DeviceList& m_list;
    bool m_keyboardFocus = false;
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

DeviceList::DeviceList(std::shared_ptr<MainModel> model,
                       std::function<void(const DeviceRow&)> rename,
                       std::shared_ptr<kit::Pasteboard> pasteboard, QWidget* parent)
    : Card(8, parent),
      m_model(std::move(model)),
      m_rename(std::move(rename)),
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

    // A word wider than a narrow list is broken, not cut at the card's edges.
    m_empty = new WrappingLabel(m_view->viewport());
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Appearance::font(theme::kBody));
    m_empty->setForegroundRole(QPalette::WindowText);
    paintEmptyText();
    auto* emptyLayout = new QVBoxLayout(m_view->viewport());
    // The padding is the layout's, around the label.
    emptyLayout->setContentsMargins(kEmptyPadding, kEmptyPadding, kEmptyPadding, kEmptyPadding);
    emptyLayout->addWidget(m_empty);

    ComputerDirectory& directory = m_model->directory();
    const auto reloadOn = [this](auto& observable) {
        m_watches.push_back(observable.subscribe([this](const auto&) { reload(); }));
    };
    reloadOn(directory.shownRows());
    reloadOn(directory.discoveryUnavailable());
    m_watches.push_back(directory.autoSelection().subscribe([this](const auto& id) {
        if (id && !selectedIndex().isValid()) {
            select(id);
        }
    }));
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

QMargins DeviceList::emptyPadding() const
{
    // In a list too small for the padding around its text, the padding
    // gives way, so that a word is broken only when it is wider than the
    // list itself, and no line is cut above or below.
    const QSize room = m_view->viewport()->size();
    int longest = 0;
    const QFontMetrics metrics(m_empty->font());
    for (const QString& word :
         m_empty->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        longest = std::max(longest, metrics.horizontalAdvance(word));
    }
    const int side = std::clamp((room.width() - longest) / 2, kLeastEmptyPadding, kEmptyPadding);
    const int lines = m_empty->heightForWidth(std::max(1, room.width() - 2 * side));
    const int top = std::clamp((room.height() - lines) / 2, 0, kEmptyPadding);
    return {side, top, side, top};
}

QSize DeviceList::minimumSizeHint() const
{
    QSize least = Card::minimumSizeHint();
    if (m_empty != nullptr && !m_empty->isHidden()) {
        // The text wraps to the list's width: a narrow list needs more
        // lines, which the main window's page scrolls to rather than cut.
        const QMargins padding = emptyPadding();
        const int width = std::max(1, m_view->viewport()->width() - padding.left() * 2);
        least.setHeight(std::max(least.height(),
                                 DeviceListHeader::kHeight + 1 + m_empty->heightForWidth(width)));
    }
    return least;
}

void DeviceList::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    fitEmptyText();
    // The text's least height follows the width.
    if (event->size().width() != event->oldSize().width()) {
        updateGeometry();
    }
}

void DeviceList::fitEmptyText()
{
    const QMargins padding = emptyPadding();
    QLayout* layout = m_view->viewport()->layout();
    if (layout->contentsMargins() != padding) {
        layout->setContentsMargins(padding);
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
    ComputerDirectory& directory = m_model->directory();
    m_table->setRows(directory.shownRows().get());
    m_empty->setText(toQString(directory.emptyText()));
    m_empty->setVisible(rows().empty());
    fitEmptyText();
    updateGeometry();
    // Qt drops the selection of a removed row; the directory hears of it
    // here whether or not the view told of it. The rows stay where the
    // person scrolled them.
    tellDirectory();
    m_view->viewport()->update();
}

void DeviceList::activate(const DeviceRow& row)
{
    select(row.id);
    m_model->connection().connect(row, true);
}

void DeviceList::takeKeyboardFocus() { m_view->takeKeyboardFocus(); }

void DeviceList::takeFocusBack() { m_view->takeFocusBack(); }

void DeviceList::select(const std::optional<std::string>& id)
{
    const QModelIndex index = id ? indexOf(*id) : QModelIndex();
    if (index.isValid()) {
        m_view->setCurrentIndex(index);
    } else {
        m_view->selectionModel()->clearSelection();
    }
}

QModelIndex DeviceList::selectedIndex() const
{
    const QModelIndexList chosen = m_view->selectionModel()->selectedRows();
    return chosen.isEmpty() ? QModelIndex() : chosen.front();
}

const DeviceRow* DeviceList::tellDirectory()
{
    const DeviceRow* row = rowOf(selectedIndex());
    m_model->directory().selection().set(row != nullptr ? std::optional(row->id) : std::nullopt);
    return row;
}

void DeviceList::viewSelectionChanged()
{
    if (tellDirectory() != nullptr) {
        // Only as far as needed to show the whole row.
        m_view->scrollTo(selectedIndex(), QAbstractItemView::EnsureVisible);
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

void DeviceList::popUpMenu(const DeviceRow& row, const QPoint& at)
{
    QMenu* menu = makeMenu(row);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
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
            RowMenu::run(*m_model, m_rename, row, entry, *m_pasteboard);
        });
    }
    return menu;
}

}  // namespace app
