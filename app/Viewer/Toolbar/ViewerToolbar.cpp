/*
 * Builds the viewer window's toolbar widgets, keeps them in step with the current session, and
 * places them along the row. The constructor lays out m_fixed in row order: captions, pickers,
 * separators and buttons over the window's actions. It then adds the three read-outs, the progress
 * strip and the "»" button, and subscribes to the session. Each session value has its own show
 * method, which refreshes one read-out and calls layOut(). layOut() asks m_folding how many
 * leading fixed items fit, hides the rest (overflowMenu() lists them), then sets every widget's
 * geometry from toolbarRow::widths. Enter, leave, block, hide and popup show/hide events feed
 * m_folding, which decides when the folding may change.
 */
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "kit/Viewer/RemoteSession.hpp"

#include "app/Desktop/WindowSystem.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Toolbar/ActionButton.hpp"
#include "app/Viewer/Toolbar/ToolbarPicker.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {
namespace {

// Height of the accent strip, which sits on the row's last pixels, from toolbarRow::kHeight - 3
// down to the line.
constexpr int kProgressHeight = 3;
// A wide statistics text, measured once by statsRoom() in the body font to reserve the read-out's
// width.
constexpr char kStatsSample[] =
    "60 fps \u00b7 100.0 Mbit/s \u00b7 100 ms \u00b7 3840\u00d72160 DXGI";

// A 1 x 20 line with 2 pixels either side.
class ToolbarSeparator final : public QWidget
{
public:
    // Fixing the size makes minimum equal maximum, so wantedWidth() reads exactly 5 for it.
    explicit ToolbarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }
    QSize sizeHint() const override { return {5, 20}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        // One pixel at x = 2 in a 5-pixel width leaves 2 pixels on each side.
        painter.fillRect(QRect(2, 0, 1, 20),
                         Appearance::color(Appearance::paletteOf(*this).line()));
    }
};

// A fixed item's width: its fixed width when it has one (the pickers), else
// what its style asks for.
int wantedWidth(const QWidget& item)
{
    // A widget with minimum 210 and maximum 210 gives 210. A button with minimum 0 and an open
    // maximum gives its sizeHint() width.
    return item.minimumWidth() == item.maximumWidth() ? item.minimumWidth()
                                                      : item.sizeHint().width();
}

}  // namespace

ViewerToolbar::ViewerToolbar(std::shared_ptr<ViewerState> state, ViewerActions& actions,
                             QWidget* parent)
    : QWidget(parent), m_state(std::move(state))
{
    setAutoFillBackground(true);
    // kBand is one pixel taller than the row, leaving room for the line paintEvent draws at
    // toolbarRow::kHeight.
    setFixedHeight(kBand);
    const QFont body = Appearance::font(theme::kBody);

    const auto caption = [&](std::string_view text) {
        auto* label = new QLabel(toQString(text), this);
        label->setFont(body);
        // Plain text, so a caption is never read as rich text.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    const auto picker = [&](std::string_view title, int width, std::string_view hint,
                            ViewerPicker which) {
        // The picker shows the actions of the group ViewerActions owns, so choosing in it goes
        // through the group's triggered connection.
        auto* combo = new ToolbarPicker(actions.picker(which), width, hint, this);
        combo->setAccessibleName(toQString(title));
        // The list's popup, made here once.
        watchMenu(*combo->view()->window());
        // With the combo as context, the connection ends when the combo does. Only the picker
        // whose group changed is told, with whether its actions were made anew.
        connect(&actions, &ViewerActions::pickerChanged, combo,
                [combo, which](ViewerPicker changed, bool refilled) {
                    if (changed == which) {
                        combo->follow(refilled);
                    }
                });
        return combo;
    };
    m_display = picker(viewerTexts::kDisplay, kDisplayPickerWidth, hints::viewer::kDisplay,
                       ViewerPicker::display);
    m_quality = picker(viewerTexts::kQuality, kQualityPickerWidth, hints::viewer::kQuality,
                       ViewerPicker::quality);
    const auto pickerItem = [&](ToolbarPicker* combo, std::string_view title, ViewerPicker which) {
        // The title and group travel with the item so overflowMenu() can list the group's actions
        // under that title.
        return Fixed{combo, Fixed::Kind::picker, toQString(title), &actions.picker(which)};
    };
    const auto separator = [&] {
        return Fixed{new ToolbarSeparator(this), Fixed::Kind::separator};
    };
    const auto captioned = [&](std::string_view text) {
        return Fixed{caption(text), Fixed::Kind::caption};
    };
    // The order here is the row's order and the Tab order. Folding keeps a prefix of it, so later
    // items go into "»" first.
    m_fixed = {captioned(viewerTexts::kDisplay),
               pickerItem(m_display, viewerTexts::kDisplay, ViewerPicker::display),
               separator(),
               captioned(viewerTexts::kQuality),
               pickerItem(m_quality, viewerTexts::kQuality, ViewerPicker::quality),
               separator()};

    const auto button = [&](ViewerAction command) {
        QAction& action = actions.action(command);
        auto* shown = new ActionButton(action, this);
        // A button that hides or shows changes the widths the row needs, so the row is placed
        // again.
        connect(shown, &ActionButton::shownChanged, this, &ViewerToolbar::layOut);
        m_buttons.push_back(shown);
        // Only Keys and Files have a menu; watching it lets an open menu hold the folding.
        if (QMenu* menu = actions.menuOf(command)) {
            watchMenu(*menu);
        }
        // The menu is kept so "»" can add it as a submenu instead of the bare action.
        return Fixed{shown, Fixed::Kind::button, {}, nullptr, &action, actions.menuOf(command)};
    };
    m_fixed.insert(m_fixed.end(), {button(ViewerAction::fit), button(ViewerAction::fullScreen),
                                   separator(), button(ViewerAction::sendShortcuts),
                                   button(ViewerAction::viewOnly), button(ViewerAction::keys),
                                   button(ViewerAction::files), button(ViewerAction::refresh)});

    m_transfer = new ReadOut(this);
    m_notice = new ReadOut(this);
    m_stats = new ReadOut(this);
    // The read-outs' tips are their own texts, not hover hints: they show
    // whether hints are on or off.
    for (auto* readOut : {m_transfer, m_notice, m_stats}) {
        HintSwitch::setPreview(*readOut, true);
    }
    m_progress = new QWidget(this);
    // The strip lies over the row's bottom edge; letting mouse events pass keeps the items under
    // it clickable.
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_progress->setAutoFillBackground(true);
    QPalette accent = m_progress->palette();
    accent.setColor(QPalette::Window, Appearance::color(theme::kAccent));
    m_progress->setPalette(accent);

    m_overflow = new FluentButton(toQString(viewerTexts::kOverflow), this);
    m_overflow->setCompact(true);
    m_overflow->setAccessibleName(toQString(viewerTexts::kMore));
    // Hidden until layOut() finds fixed items that do not fit.
    m_overflow->hide();
    connect(m_overflow, &FluentButton::clicked, this, [this] {
        QMenu* menu = overflowMenu();
        // A fresh menu is made on every click and deleted when it closes. watchMenu() learns of
        // its end through the destroyed connection as well as its Hide.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        watchMenu(*menu);
        // Pops up 2 pixels below the button's bottom-left corner.
        menu->popup(m_overflow->mapToGlobal(QPoint(0, m_overflow->height() + 2)));
    });

    // Chaining each pair gives Tab the row's order, with "»" last.
    const std::vector<QWidget*> stops = tabStops();
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    // No control takes focus until the window calls setTabReachable(true).
    setTabReachable(false);

    // When the state's session changes, follow() moves the per-value subscriptions to the current
    // session.
    m_stateWatch.push_back(m_state->session().subscribe([this](const auto&) { follow(); }));
    // Shows the current session's values at once rather than at their first change.
    follow();
}

ViewerToolbar::~ViewerToolbar() = default;

int ViewerToolbar::statsRoom()
{
    // A function-local static, so the measuring runs on the first call only. An advance of 310.2
    // pixels gives 311 plus toolbarRow::kSpacing.
    static const int room = [] {
        const QFontMetricsF metrics(Appearance::font(theme::kBody));
        return static_cast<int>(
                   std::ceil(metrics.horizontalAdvance(QString::fromUtf8(kStatsSample)))) +
               toolbarRow::kSpacing;
    }();
    return room;
}

std::vector<QWidget*> ViewerToolbar::fixedItems() const
{
    std::vector<QWidget*> widgets;
    for (const Fixed& item : m_fixed) {
        widgets.push_back(item.widget);
    }
    return widgets;
}

std::vector<QWidget*> ViewerToolbar::tabStops() const
{
    std::vector<QWidget*> stops;
    for (const Fixed& item : m_fixed) {
        // Captions and separators never take focus.
        if (item.kind == Fixed::Kind::picker || item.kind == Fixed::Kind::button) {
            stops.push_back(item.widget);
        }
    }
    // "»" is listed even while hidden; Tab passes over it then.
    stops.push_back(m_overflow);
    return stops;
}

void ViewerToolbar::setTabReachable(bool reachable)
{
    for (QWidget* stop : tabStops()) {
        // TabFocus rather than StrongFocus, so clicking a control does not give it the focus.
        stop->setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
    }
}

int ViewerToolbar::minContentWidth() const
{
    // The style decides the controls' sizes once they are polished.
    for (const Fixed& item : m_fixed) {
        // A widget's size hint depends on its style, which applies only once the widget is
        // polished.
        item.widget->ensurePolished();
    }
    std::vector<toolbarRow::Item> items;
    for (const Fixed& item : m_fixed) {
        items.push_back({toolbarRow::Item::Kind::fixed, wantedWidth(*item.widget), 1});
    }
    // The read-outs are not counted: only the fixed items and the gap.
    items.push_back({toolbarRow::Item::Kind::gap, 0, 0});
    return toolbarRow::minimumWidth(items);
}

QMenu* ViewerToolbar::overflowMenu()
{
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    // Only the items the row hides now: with 14 fixed items and m_shownFixed 9, items 9 to 13.
    for (std::size_t i = m_shownFixed; i < m_fixed.size(); ++i) {
        const Fixed& item = m_fixed[i];
        switch (item.kind) {
            // A caption adds nothing; its picker's submenu carries the title.
            case Fixed::Kind::caption:
                break;
            case Fixed::Kind::picker: {
                // The picker's own actions: choosing one is choosing it there.
                QMenu* sub = menu->addMenu(item.title);
                sub->setEnabled(item.group->isEnabled());
                sub->setToolTipsVisible(true);
                // These are the group's own actions, so choosing here triggers the group and asks
                // the state, as the picker would.
                sub->addActions(item.group->actions());
                break;
            }
            case Fixed::Kind::separator:
                // Avoids a separator at the top when the first hidden item is one.
                if (!menu->isEmpty()) {
                    menu->addSeparator();
                }
                break;
            case Fixed::Kind::button:
                // The command's own action, or its menu as a submenu.
                if (item.menu != nullptr) {
                    // QMenu::addMenu does not take ownership, so deleting the "»" menu leaves the
                    // Keys or Files menu alive.
                    menu->addMenu(item.menu);
                } else {
                    menu->addAction(item.action);
                }
                break;
        }
    }
    return menu;
}

// Each value of the session is followed on its own, and shown only where it
// shows.
void ViewerToolbar::follow()
{
    // The vector then holds only the current session's three subscriptions.
    m_sessionWatch.clear();
    auto& session = *m_state->currentSession();
    m_sessionWatch.push_back(session.transfer().subscribe([this](const auto&) { showTransfer(); }));
    m_sessionWatch.push_back(session.notice().subscribe([this](const auto&) { showNotice(); }));
    m_sessionWatch.push_back(session.statsText().subscribe([this](const auto&) { showStats(); }));
    showTransfer();
    showNotice();
    showStats();
}

void ViewerToolbar::showTransfer()
{
    // An empty transfer hides the line; layOut() then leaves it out of the row.
    const auto& transfer = m_state->currentSession()->transfer().get();
    m_transfer->setVisible(transfer.has_value());
    if (transfer) {
        const QString text = toQString(transfer->text);
        const Palette palette = Appearance::paletteOf(*this);
        // The name's place, counted in the text's UTF-16 units.
        const std::string& bytes = transfer->text;
        // The name's range is in bytes of the UTF-8 text and must lie inside it. For "Sent
        // report.pdf" with nameStart 5 and nameSize 10, 5 + 10 <= 15, so it is named. Converting
        // head and name separately turns the byte offsets into QString units.
        const bool named =
            transfer->nameSize > 0 && transfer->nameStart + transfer->nameSize <= bytes.size();
        const QString head = named ? toQString(bytes.substr(0, transfer->nameStart)) : QString();
        const QString name =
            named ? toQString(bytes.substr(transfer->nameStart, transfer->nameSize)) : QString();
        m_transfer->setText(text, static_cast<int>(head.size()), static_cast<int>(name.size()));
        m_transfer->setUnderline(transfer->isLink);
        // An error takes the error color even when it is a link.
        m_transfer->setColor(Appearance::color(transfer->isError  ? theme::kError
                                               : transfer->isLink ? theme::kAccent
                                                                  : palette.text()));
        if (transfer->isLink && transfer->folder) {
            // A copy of the path goes into the link, independent of the session's value.
            const auto folder = *transfer->folder;
            m_transfer->setTip(text + QLatin1Char('\n') + toQString(folder.string()));
            m_transfer->setLink([this, folder] { m_state->openFolder(folder); });
        } else {
            m_transfer->setTip(text);
            m_transfer->setLink({});
        }
    }
    // The line's visibility and width changed, so the row is placed again.
    layOut();
}

void ViewerToolbar::showNotice()
{
    const auto& notice = m_state->currentSession()->notice().get();
    m_notice->setVisible(notice.has_value());
    if (notice) {
        m_notice->setText(toQString(*notice));
        m_notice->setTip(toQString(*notice));
        // The notice is always in the error color, so a palette change needs no redo here.
        m_notice->setColor(Appearance::color(theme::kError));
    }
    layOut();
}

void ViewerToolbar::showStats()
{
    m_stats->setText(toQString(m_state->currentSession()->statsText().get()));
    // The color comes from the current palette, so changeEvent calls this again on a palette
    // change.
    m_stats->setColor(Appearance::color(Appearance::paletteOf(*this).secondaryText()));
    layOut();
}

void ViewerToolbar::layOut()
{
    using Kind = toolbarRow::Item::Kind;
    struct Placed
    {
        QWidget* widget;
        toolbarRow::Item item;
    };
    std::vector<toolbarRow::Fixed> fixed;
    for (const Fixed& item : m_fixed) {
        // Each item's width and whether it is a separator or a caption; toolbarRow::Folding reads
        // these.
        fixed.push_back({wantedWidth(*item.widget), item.kind == Fixed::Kind::separator,
                         item.kind == Fixed::Kind::caption});
    }
    // The transfer line and the notice are there to be read: fixed items go
    // into "»" before either is cut. The statistics only take what is left.
    std::vector<int> whole;
    for (auto* readOut : {m_transfer, m_notice}) {
        // isVisibleTo(this) counts a read-out meant to show even while the toolbar itself is
        // hidden.
        if (readOut->isVisibleTo(this)) {
            whole.push_back(readOut->wantedWidth());
        }
    }
    // Returns how many leading fixed items to show, given the "»" width, the read-outs that must
    // stay whole and the row's width.
    m_shownFixed = m_folding.shown(fixed, wantedWidth(*m_overflow), whole, width());
    std::vector<Placed> row;
    for (std::size_t i = 0; i < m_fixed.size(); ++i) {
        // Items before m_shownFixed show and the rest hide: with m_shownFixed 9, items 0 to 8
        // stay.
        m_fixed[i].widget->setVisible(i < m_shownFixed);
        if (i < m_shownFixed) {
            row.push_back({m_fixed[i].widget, {Kind::fixed, fixed[i].width, 1}});
        }
    }
    const bool overflow = m_shownFixed < m_fixed.size();
    m_overflow->setVisible(overflow);
    if (overflow) {
        row.push_back({m_overflow, {Kind::fixed, wantedWidth(*m_overflow), 1}});
    }
    row.push_back({nullptr, {Kind::gap, 0, 0}});
    for (auto* readOut : {m_transfer, m_notice}) {
        if (readOut->isVisibleTo(this)) {
            row.push_back({readOut, {Kind::readOut, readOut->wantedWidth(), -1}});
        }
    }
    row.push_back({m_stats, {Kind::readOut, m_stats->wantedWidth(), -2}});

    std::vector<toolbarRow::Item> items;
    for (const auto& placed : row) {
        items.push_back(placed.item);
    }
    // One width per entry of row, in the same order.
    const auto widths = toolbarRow::widths(items, width());
    int x = toolbarRow::kPadding;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (auto* widget = row[i].widget) {
            // Controls keep their own height, capped at the row's, and are centred: a hint of 28
            // in a 40-pixel row sits at y = 6. Read-outs take the full row height.
            const int high = std::min(widget->sizeHint().height(), toolbarRow::kHeight);
            const int h = row[i].item.kind == Kind::readOut ? toolbarRow::kHeight : high;
            widget->setGeometry(x, (toolbarRow::kHeight - h) / 2, widths[i], h);
        }
        // x advances for the widgetless gap too, so the gap's width pushes the read-outs to the
        // right.
        x += widths[i] + toolbarRow::kSpacing;
    }

    const auto& transfer = m_state->currentSession()->transfer().get();
    const bool bar = transfer && transfer->progress;
    m_progress->setVisible(bar);
    if (bar) {
        const int wide =
            static_cast<int>(std::lround(width() * std::clamp(*transfer->progress, 0.0, 1.0)));
        m_progress->setGeometry(0, toolbarRow::kHeight - kProgressHeight, wide, kProgressHeight);
        // Raised so the strip paints over any widget at the row's bottom.
        m_progress->raise();
    }
}

void ViewerToolbar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const Palette palette = Appearance::paletteOf(*this);
    painter.fillRect(rect(), Appearance::color(palette.background()));
    // The line is the band's last pixel row, below the 40-pixel row.
    painter.fillRect(QRect(0, toolbarRow::kHeight, width(), 1), Appearance::color(palette.line()));
}

void ViewerToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every width depends on width(), so a resize places the row again.
    layOut();
}

bool ViewerToolbar::event(QEvent* event)
{
    // A dialog over the window (the Send files chooser) has the pointer;
    // the pointer left for it without a leave event, which the row's hold
    // waited for in vain: a file sent from it then had its line cut, every
    // item kept.
    if (event->type() == QEvent::WindowBlocked) {
        m_blocked = true;
        // Clearing m_entered makes the Wayland path read the pointer as outside until a new enter
        // event.
        m_entered = false;
        setPointerOver(false);
    } else if (event->type() == QEvent::WindowUnblocked) {
        m_blocked = false;
        // Once the dialog has gone, where the pointer is now decides.
        setPointerOver(pointerInside());
    }
    return QWidget::event(event);
}

void ViewerToolbar::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_entered = true;
    // Kept for pointerInside(), which relies on it under Wayland.
    setPointerOver(true);
}

void ViewerToolbar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_entered = false;
    setPointerOver(false);
}

void ViewerToolbar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_entered = false;
    // Hiding counts as the pointer leaving, so a hidden toolbar cannot keep holding its folding.
    setPointerOver(false);
}

void ViewerToolbar::setPointerOver(bool over)
{
    // The row is placed again only when the folding reports a change.
    if (m_folding.setPointerOver(over)) {
        layOut();
    }
}

bool ViewerToolbar::pointerInside() const
{
    // A menu closes as the dialog it opened blocks the window.
    if (m_blocked || !isVisible()) {
        return false;
    }
    // A Wayland program learns where the pointer is only while it lies over
    // one of its own surfaces, and Qt gives as the pointer's place on the
    // screen its place on the surface it crossed last: a pointer last over
    // the top of the Send files chooser read as one over the toolbar, and
    // the row held, the transfer line cut, until a leave event that never
    // came. There the enter and leave events decide: the compositor tells
    // the window of a pointer that comes back over it once the menu or
    // dialog has gone.
    if (WindowSystem::wayland()) {
        return m_entered;
    }
    // Elsewhere the global cursor position is mapped into the toolbar and tested against its rect.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void ViewerToolbar::watchMenu(QWidget& popup)
{
    // Drops popups already deleted, such as closed "»" menus.
    std::erase_if(m_menus, [](const QPointer<QWidget>& menu) { return menu.isNull(); });
    // Keeps a popup from being watched twice, so its filter and destroyed connection are added
    // once.
    if (std::find(m_menus.begin(), m_menus.end(), &popup) != m_menus.end()) {
        return;
    }
    m_menus.emplace_back(&popup);
    popup.installEventFilter(this);
    // A menu deleted while open tells no one it closed.
    connect(&popup, &QObject::destroyed, this, &ViewerToolbar::menuClosed, Qt::QueuedConnection);
}

bool ViewerToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // Any watched popup showing holds the folding.
        m_folding.setMenuOpen(true);
    } else if (event->type() == QEvent::Hide) {
        menuClosed();
    }
    return QWidget::eventFilter(watched, event);
}

void ViewerToolbar::menuClosed()
{
    for (const auto& menu : m_menus) {
        // Another popup is still open, so the folding stays held.
        if (menu && menu->isVisible()) {
            return;
        }
    }
    // The pointer may have left, or come back, while the menu had it; Qt
    // says so only at its next move.
    m_folding.setPointerOver(pointerInside());
    // The row is placed again only if releasing the menu changes the folding.
    if (m_folding.setMenuOpen(false)) {
        layOut();
    }
}

void ViewerToolbar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Both take a color from the palette, so they are shown again in the new one.
        showTransfer();
        showStats();
    }
}

}  // namespace app
