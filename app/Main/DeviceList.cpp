#include "app/Main/DeviceList.hpp"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/Clipboard/Pasteboard.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ComputerGlyph.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/RowMenu.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

constexpr std::array<std::string_view, 4> kTitles = {"Computer", "Address", "User", "Access"};

// The text of column `column` of a row.
const std::string& cellText(const DeviceRow& row, std::size_t column)
{
    switch (column) {
        case 0:
            return row.name;
        case 1:
            return row.address;
        case 2:
            return row.user;
        default:
            return row.access;
    }
}

// The left edges of the four columns, after the glyph column.
std::array<double, 4> columnLefts(const std::array<double, 4>& widths)
{
    std::array<double, 4> lefts{};
    double x = DeviceList::kGlyphWidth;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        lefts[i] = x;
        x += widths[i];
    }
    return lefts;
}

void drawCell(QPainter& painter, const QRectF& cell, const QString& text, const QFont& font,
              const QColor& colour)
{
    const QRectF box = cell.adjusted(DeviceList::kCellPadding, 0, 0, 0);
    if (box.width() <= 0) {
        return;
    }
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown =
        QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

constexpr auto kRowsName = "deviceListRows";

}  // namespace

// One row as assistive tools see it: a button named by its texts, selected
// with the row, whose press action is a double click.
class AccessibleRow final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    AccessibleRow(DeviceList& list, std::string id) : m_list(&list), m_id(std::move(id)) {}

    bool isValid() const override { return row() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list->rowsArea()->viewport())
                      : nullptr;
    }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        const DeviceRow* shown = row();
        return shown != nullptr && kind == QAccessible::Name
                   ? toQString(DeviceList::accessibleLabel(*shown))
                   : QString();
    }
    void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}

    QRect rect() const override
    {
        const int index = this->index();
        if (index < 0) {
            return {};
        }
        QWidget* viewport = m_list->rowsArea()->viewport();
        const QRect box = m_list->rowRect(index);
        return {viewport->mapToGlobal(box.topLeft()), box.size()};
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int index = this->index();
        if (index < 0) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_list->m_model->selection().get() == m_id;
        const QRect box = m_list->rowRect(index);
        state.offscreen = !m_list->rowsArea()->viewport()->rect().intersects(box);
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (const DeviceRow* shown = row(); shown != nullptr && action == pressAction()) {
            m_list->activate(DeviceRow(*shown));
        }
    }
    QStringList keyBindingsForAction(const QString& /*action*/) const override { return {}; }

    // Whether this is an element of `list`'s rows.
    bool belongsTo(const DeviceList* list) const { return m_list == list; }
    // Where the row is in the list now; -1 once it has gone.
    int index() const { return m_list ? m_list->indexOf(m_id) : -1; }

private:
    const DeviceRow* row() const
    {
        const int index = this->index();
        return index < 0 ? nullptr : &m_list->rows()[static_cast<std::size_t>(index)];
    }

    QPointer<DeviceList> m_list;
    const std::string m_id;
};

// The rows' viewport as assistive tools see it: a list with one element per
// row, in the list's order.
class AccessibleRows final : public QAccessibleWidget
{
public:
    AccessibleRows(QWidget* viewport, DeviceList& list)
        : QAccessibleWidget(viewport, QAccessible::List), m_list(&list)
    {}

    int childCount() const override { return m_list ? static_cast<int>(m_list->rows().size()) : 0; }

    QAccessibleInterface* child(int index) const override
    {
        if (!m_list || index < 0 || index >= childCount()) {
            return nullptr;
        }
        const std::string& id = m_list->rows()[static_cast<std::size_t>(index)].id;
        auto& made = m_list->m_accessibleRows;
        if (const auto found = made.find(id); found != made.end()) {
            return QAccessible::accessibleInterface(found->second);
        }
        auto* row = new AccessibleRow(*m_list, id);
        made.emplace(id, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A row's element lives as long as its row, so one of ours is the
        // element child() gives for its row's index.
        const auto* row = dynamic_cast<const AccessibleRow*>(child);
        return m_list && row != nullptr && row->belongsTo(m_list) ? row->index() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!m_list) {
            return nullptr;
        }
        const QPoint point = widget()->mapFromGlobal(QPoint(x, y));
        const int index = m_list->rowAt(point);
        return index >= 0 && widget()->rect().contains(point) ? child(index) : nullptr;
    }

private:
    QPointer<DeviceList> m_list;
};

namespace {

QAccessibleInterface* accessibleRows(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget") || object == nullptr ||
        object->objectName() != QLatin1String(kRowsName)) {
        return nullptr;
    }
    for (QObject* up = object->parent(); up != nullptr; up = up->parent()) {
        if (auto* list = qobject_cast<DeviceList*>(up)) {
            return new AccessibleRows(static_cast<QWidget*>(object), *list);
        }
    }
    return nullptr;
}

}  // namespace

// The column titles over the rows, as wide as the rows' viewport.
class DeviceList::Header final : public QWidget
{
public:
    Header(DeviceList& list) : QWidget(&list), m_list(list) { setFixedHeight(kHeaderHeight + 1); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        const Palette palette = Appearance::paletteOf(*this);
        painter.fillRect(rect(), Appearance::color(palette.surface()));
        const auto widths = columnWidths(m_list.rowsArea()->viewport()->width());
        const auto lefts = columnLefts(widths);
        const QFont font = Appearance::font(theme::kBody);
        for (std::size_t i = 0; i < kTitles.size(); ++i) {
            drawCell(painter, QRectF(lefts[i], 0, widths[i], kHeaderHeight), toQString(kTitles[i]),
                     font, Appearance::color(palette.surfaceSecondaryText()));
        }
        painter.fillRect(QRect(0, kHeaderHeight, width(), 1), Appearance::color(palette.line()));
    }

private:
    DeviceList& m_list;
};

// The scrolling rows: painted, keyed by the list, and the owner of the
// keyboard focus.
class DeviceList::Rows final : public QAbstractScrollArea
{
public:
    Rows(DeviceList& list) : QAbstractScrollArea(&list), m_list(list)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setObjectName(QLatin1String(kRowsName));
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        // The cells' tool tips are status texts, not hover hints.
        HintSwitch::setPreview(*viewport(), true);
        verticalScrollBar()->setSingleStep(kRowHeight);
    }

    void updateRange()
    {
        const int total = static_cast<int>(m_list.m_rows.size()) * kRowHeight;
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        m_list.paintRows(painter, event->rect());
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        updateRange();
        // The header follows the rows' width, which a scroll bar narrows.
        m_list.m_header->update();
    }

    bool viewportEvent(QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::ToolTip: {
                const auto* help = static_cast<QHelpEvent*>(event);
                const QString tip = cellTip(help->pos());
                if (tip.isEmpty()) {
                    QToolTip::hideText();
                } else {
                    QToolTip::showText(help->globalPos(), tip, viewport());
                }
                return true;
            }
            case QEvent::Leave:
                m_list.setHover(std::nullopt);
                break;
            default:
                break;
        }
        return QAbstractScrollArea::viewportEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int index = m_list.rowAt(event->position().toPoint());
        m_list.setHover(index >= 0 ? std::optional(m_list.m_rows[index].id) : std::nullopt);
        QAbstractScrollArea::mouseMoveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QAbstractScrollArea::mousePressEvent(event);
            return;
        }
        const int index = m_list.rowAt(event->position().toPoint());
        if (index >= 0) {
            m_list.m_model->selection().set(m_list.m_rows[index].id);
            setFocus(Qt::MouseFocusReason);
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const int index = m_list.rowAt(event->position().toPoint());
        if (index >= 0) {
            m_list.activate(DeviceRow(m_list.m_rows[index]));
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        int index = -1;
        QPoint at = event->globalPos();
        if (event->reason() == QContextMenuEvent::Keyboard) {
            // The menu key names no point: the menu is the selected row's,
            // shown on that row.
            const auto& selected = m_list.m_model->selection().get();
            index = selected ? m_list.indexOf(*selected) : -1;
            if (index < 0) {
                return;
            }
            m_list.scrollToSelection();
            const QRect box = m_list.rowRect(index);
            at = viewport()->mapToGlobal(QPoint(kGlyphWidth, box.center().y()));
        } else {
            index = m_list.rowAt(event->pos());
        }
        if (index < 0) {
            return;
        }
        QMenu* menu = m_list.makeMenu(m_list.m_rows[static_cast<std::size_t>(index)]);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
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
                    if (const int index = m_list.indexOf(*selected); index >= 0) {
                        model.startRenaming(m_list.m_rows[static_cast<std::size_t>(index)]);
                    }
                }
                break;
            default:
                QAbstractScrollArea::keyPressEvent(event);
                return;
        }
        event->accept();
    }

    void scrollContentsBy(int /*dx*/, int /*dy*/) override { viewport()->update(); }

private:
    // The whole text of the cell under `point`, as a tool tip that shows it
    // literally.
    QString cellTip(const QPoint& point) const
    {
        const int index = m_list.rowAt(point);
        if (index < 0) {
            return {};
        }
        const auto widths = columnWidths(viewport()->width());
        const auto lefts = columnLefts(widths);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (point.x() >= lefts[i] && point.x() < lefts[i] + widths[i]) {
                const std::string& text = cellText(m_list.m_rows[index], i);
                return text.empty()
                           ? QString()
                           : Qt::convertFromPlainText(toQString(text), Qt::WhiteSpaceNoWrap);
            }
        }
        return {};
    }

    DeviceList& m_list;
};

std::array<double, 4> DeviceList::columnWidths(double width)
{
    std::array<double, 4> widths{};
    const double room = width - kGlyphWidth;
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
                       std::shared_ptr<kit::Pasteboard> pasteboard, QWidget* parent)
    : Card(8, parent), m_model(std::move(model)), m_pasteboard(std::move(pasteboard))
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleRows);
        return true;
    }();
    (void)installed;

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_area = new Rows(*this);
    m_header = new Header(*this);
    column->addWidget(m_header);
    column->addWidget(m_area, 1);
    setContent(content);
    setFocusProxy(m_area);

    m_empty = new QLabel(m_area->viewport());
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Appearance::font(theme::kBody));
    m_empty->setForegroundRole(QPalette::WindowText);
    paintEmptyText();
    auto* emptyLayout = new QVBoxLayout(m_area->viewport());
    // The padding is the layout's, around the label.
    emptyLayout->setContentsMargins(kEmptyPadding, kEmptyPadding, kEmptyPadding, kEmptyPadding);
    emptyLayout->addWidget(m_empty);

    MainModel& m = *m_model;
    const auto reloadOn = [this](auto& observable) {
        m_watches.push_back(observable.subscribe([this](const auto&) { reload(); }));
    };
    reloadOn(m.peers());
    reloadOn(m.version());
    reloadOn(m.remembered());
    reloadOn(m.waking());
    reloadOn(m.discoveryUnavailable());
    m_watches.push_back(m.selection().subscribe([this](const auto&) { selectionChanged(); }));
    reload();
}

DeviceList::~DeviceList()
{
    for (const auto& [id, made] : m_accessibleRows) {
        QAccessible::deleteAccessibleInterface(made);
    }
}

QAbstractScrollArea* DeviceList::rowsArea() const { return m_area; }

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
    m_rows = m_model->rows();
    dropStaleAccessibleRows();
    m_empty->setText(toQString(m_model->emptyText()));
    m_empty->setVisible(m_rows.empty());
    m_area->updateRange();
    m_area->viewport()->update();
}

void DeviceList::dropStaleAccessibleRows()
{
    std::erase_if(m_accessibleRows, [this](const auto& entry) {
        if (indexOf(entry.first) >= 0) {
            return false;
        }
        QAccessible::deleteAccessibleInterface(entry.second);
        return true;
    });
}

void DeviceList::activate(const DeviceRow& row)
{
    m_model->selection().set(row.id);
    m_model->connect(row, true);
}

std::string DeviceList::accessibleLabel(const DeviceRow& row)
{
    const std::array<std::string_view, 5> parts = {row.name, row.address, row.user, row.access,
                                                   row.favourite ? "pinned" : ""};
    std::string label;
    for (const std::string_view part : parts) {
        if (!part.empty()) {
            label += label.empty() ? "" : ", ";
            label += part;
        }
    }
    return label;
}

void DeviceList::selectionChanged()
{
    m_area->viewport()->update();
    scrollToSelection();
}

void DeviceList::scrollToSelection()
{
    const auto& selected = m_model->selection().get();
    const int index = selected ? indexOf(*selected) : -1;
    if (index < 0) {
        return;
    }
    QScrollBar& bar = *m_area->verticalScrollBar();
    const int top = index * kRowHeight;
    const int bottom = top + kRowHeight;
    if (top < bar.value()) {
        bar.setValue(top);
    } else if (bottom > bar.value() + m_area->viewport()->height()) {
        bar.setValue(bottom - m_area->viewport()->height());
    }
}

void DeviceList::setHover(const std::optional<std::string>& id)
{
    if (id != m_hover) {
        m_hover = id;
        m_area->viewport()->update();
    }
}

QRect DeviceList::rowRect(int index) const
{
    return {0, index * kRowHeight - m_area->verticalScrollBar()->value(),
            m_area->viewport()->width(), kRowHeight};
}

int DeviceList::indexOf(const std::string& id) const
{
    const auto found = std::ranges::find(m_rows, id, &DeviceRow::id);
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

int DeviceList::rowAt(const QPoint& viewportPoint) const
{
    if (viewportPoint.y() < 0 || viewportPoint.x() < 0 ||
        viewportPoint.x() >= m_area->viewport()->width()) {
        return -1;
    }
    const int index = (viewportPoint.y() + m_area->verticalScrollBar()->value()) / kRowHeight;
    return index < static_cast<int>(m_rows.size()) ? index : -1;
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
        QString title = toQString(RowMenu::label(entry));
        QAction* action = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setToolTip(toQString(RowMenu::hint(entry)));
        connect(action, &QAction::triggered, this,
                [this, row, entry] { RowMenu::run(*m_model, row, entry, *m_pasteboard); });
    }
    return menu;
}

void DeviceList::paintRows(QPainter& painter, const QRect& area)
{
    const Palette palette = Appearance::paletteOf(*this);
    const RGB surface = palette.surface();
    const RGB text = palette.text();
    painter.fillRect(area, Appearance::color(surface));
    painter.setRenderHint(QPainter::Antialiasing);
    const auto widths = columnWidths(m_area->viewport()->width());
    const auto lefts = columnLefts(widths);
    const QFont bold = Appearance::font(theme::kBold);
    const QFont body = Appearance::font(theme::kBody);
    const auto& selected = m_model->selection().get();
    const int offset = m_area->verticalScrollBar()->value();
    const int first = std::max(0, (area.top() + offset) / kRowHeight);
    const int last =
        std::min(static_cast<int>(m_rows.size()) - 1, (area.bottom() + offset) / kRowHeight);
    for (int i = first; i <= last; ++i) {
        const DeviceRow& row = m_rows[static_cast<std::size_t>(i)];
        const QRect box = rowRect(i);
        RGB background = surface;
        if (selected == row.id) {
            background = surface.mixedToward(theme::kAccent, 0.6);
        } else if (m_hover == row.id) {
            background = surface.mixedToward(text, 0.1);
        }
        painter.fillRect(box, Appearance::color(background));
        const RGB faded = background.mixedToward(text, Palette::kFade);
        const QColor main = Appearance::color(row.offline() ? faded : text);
        const QColor access = Appearance::color(row.active ? text : faded);
        const double glyphLeft = box.left() + (kGlyphWidth - kGlyphSize) / 2.0;
        const double glyphTop = box.top() + (kRowHeight - kGlyphSize) / 2.0;
        ComputerGlyph::paint(painter, QRectF(glyphLeft, glyphTop, kGlyphSize, kGlyphSize),
                             row.active, row.favourite);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            drawCell(painter, QRectF(lefts[c], box.top(), widths[c], kRowHeight),
                     toQString(cellText(row, c)), c == 0 ? bold : body, c == 3 ? access : main);
        }
    }
}

}  // namespace app
