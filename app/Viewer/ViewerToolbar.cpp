/*
 * Builds the toolbar's widgets, keeps them in step with the window's ViewerState and its current
 * session, and places them in a single row. The constructor creates the fixed items in their
 * left-to-right order into m_fixed and subscribes to the state's flags and its session. Each
 * change runs refresh(), which copies state into the widgets and then calls layOut(). layOut()
 * asks toolbarRow how many fixed items fit and how wide each item is, then sets every geometry.
 * The fixed items that do not fit are hidden; overflowMenu() rebuilds them as menu entries whose
 * actions go through the same handlers and clicks.
 */
#include "app/Viewer/ViewerToolbar.hpp"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "kit/Viewer/QualityPresets.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/ToolbarPicker.hpp"
#include "app/Viewer/ViewerQMenu.hpp"
#include "app/core/Viewer/ToolbarRow.hpp"
#include "app/core/Viewer/ViewerMenus.hpp"
#include "app/core/Viewer/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {
namespace {

// Height of the progress strip, which layOut() lays along the bottom of the row.
constexpr int kProgressHeight = 3;
constexpr char kStatsSample[] =
    "60 fps \u00b7 100.0 Mbit/s \u00b7 100 ms \u00b7 3840\u00d72160 DXGI";

// Copies into a std::string first, since toQString is called here with a std::string.
QString hintText(std::string_view text) { return toQString(std::string(text)); }

void setHint(QWidget& widget, std::string_view text) { HintSwitch::setHint(widget, text); }

// A 1 x 20 line with 2 pixels either side.
class ToolbarSeparator final : public QWidget
{
public:
    // A fixed size makes minimum and maximum width equal, so wantedWidth() reads 5 for every
    // separator.
    explicit ToolbarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }
    QSize sizeHint() const override { return {5, 20}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        // With a width of 5, a line at x = 2 leaves 2 pixels free on each side.
        painter.fillRect(QRect(2, 0, 1, 20),
                         Appearance::color(Appearance::paletteOf(*this).line()));
    }
};

// The toolbar's buttons are the standard button in its compact size.
FluentButton* makeButton(const QString& text, std::string_view hint, QWidget* parent)
{
    auto* button = new FluentButton(text, parent);
    button->setCompact(true);
    button->setFocusPolicy(Qt::NoFocus);
    setHint(*button, hint);
    return button;
}

// A toggle shows its state with the accent colour; its accessible value
// says "On" or "Off".
void showToggle(FluentButton& button, bool on)
{
    // showToggle() is the only place that sets the description, and overflowMenu() reads it back
    // to check a toggle's action.
    button.setAccent(on);
    button.setAccessibleDescription(toQString(on ? viewerTexts::kOn : viewerTexts::kOff));
}

// A fixed item's width: its fixed width when it has one (the pickers), else
// what its style asks for.
int wantedWidth(const QWidget& item)
{
    // A picker fixed at 210 has minimum = maximum = 210 and gives 210. A button with an open range
    // gives its size hint's width instead.
    return item.minimumWidth() == item.maximumWidth() ? item.minimumWidth()
                                                      : item.sizeHint().width();
}

}  // namespace

ViewerToolbar::ViewerToolbar(std::shared_ptr<ViewerState> state, QWidget* parent)
    : QWidget(parent), m_state(std::move(state))
{
    setAutoFillBackground(true);
    setFixedHeight(kBand);
    const QFont body = Appearance::font(theme::kBody);

    const auto caption = [&](std::string_view text) {
        auto* label = new QLabel(toQString(text), this);
        label->setFont(body);
        label->setTextFormat(Qt::PlainText);
        return label;
    };

    // Push order is both the on-screen order and the overflow order: layOut() shows only a prefix
    // of m_fixed, so the items pushed last are the first to move into the "»" menu.
    m_fixed.push_back(caption(viewerTexts::kDisplay));
    m_display = new ToolbarPicker(kDisplayPickerWidth, hints::viewer::kDisplay, this);
    m_display->setAccessibleName(toQString(viewerTexts::kDisplay));
    m_fixed.push_back(m_display);
    m_fixed.push_back(new ToolbarSeparator(this));

    m_fixed.push_back(caption(viewerTexts::kQuality));
    m_quality = new ToolbarPicker(kQualityPickerWidth, hints::viewer::kQuality, this);
    m_quality->setAccessibleName(toQString(viewerTexts::kQuality));
    for (const auto& preset : kit::quality_presets::kMenu) {
        // Each entry's data is the preset's number; refresh() finds it with findData(), and
        // chooseQuality() turns it back with qualityFrom().
        m_quality->addItem(toQString(std::string(preset.name)), kit::numberOf(preset.quality));
        m_quality->setItemData(m_quality->count() - 1, hintText(preset.hint), Qt::ToolTipRole);
    }
    m_fixed.push_back(m_quality);
    m_fixed.push_back(new ToolbarSeparator(this));

    const auto menuButton = [&](std::string_view title, std::string_view hint) {
        return makeButton(toQString(title) + toQString(viewerTexts::kMenuMark), hint, this);
    };
    m_fit = makeButton(toQString(viewerTexts::kFit), hints::viewer::kFit, this);
    m_fullScreen =
        makeButton(toQString(viewerTexts::kFullScreen), hints::viewer::kFullScreen, this);
    m_sendShortcuts =
        makeButton(toQString(viewerTexts::kSendShortcuts), hints::viewer::kSendShortcuts, this);
    m_viewOnly = makeButton(toQString(viewerTexts::kViewOnly), hints::viewer::kViewOnly, this);
    m_keys = menuButton(viewerTexts::kKeys, hints::viewer::kKeys);
    m_files = menuButton(viewerTexts::kFiles, hints::viewer::kFiles);
    m_refresh = makeButton(toQString(viewerTexts::kRefresh), hints::viewer::kRefresh, this);
    // button() searches this list by text; the separator and the pickers are not in it.
    m_buttons = {m_fit, m_fullScreen, m_sendShortcuts, m_viewOnly, m_keys, m_files, m_refresh};
    // This separator is kept only in m_fixed; no member points to it.
    m_fixed.insert(m_fixed.end(), {m_fit, m_fullScreen, new ToolbarSeparator(this), m_sendShortcuts,
                                   m_viewOnly, m_keys, m_files, m_refresh});

    m_transfer = new ReadOut(this);
    m_notice = new ReadOut(this);
    m_stats = new ReadOut(this);
    // The read-outs' tips are their own texts, not hover hints: they show
    // whether hints are on or off.
    for (auto* readOut : {m_transfer, m_notice, m_stats}) {
        HintSwitch::setPreview(*readOut, true);
    }
    m_progress = new QWidget(this);
    // The strip lies over the row's bottom pixels, so it lets clicks through to the controls
    // beneath.
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_progress->setAutoFillBackground(true);
    QPalette accent = m_progress->palette();
    accent.setColor(QPalette::Window, Appearance::color(theme::kAccent));
    m_progress->setPalette(accent);

    // Not part of m_fixed. layOut() shows it, and gives it its width, only while some fixed items
    // are hidden.
    m_overflow = makeButton(toQString(viewerTexts::kOverflow), {}, this);
    m_overflow->setAccessibleName(toQString(viewerTexts::kMore));
    m_overflow->hide();

    // The pickers follow the host and the state; a choice only asks.
    connect(m_display, &QComboBox::activated, this, &ViewerToolbar::chooseDisplay);
    connect(m_quality, &QComboBox::activated, this, &ViewerToolbar::chooseQuality);
    // Fit flips the state flag directly; the next three buttons go through the state's callbacks
    // instead.
    connect(m_fit, &FluentButton::clicked, this,
            [this] { m_state->setFit(!m_state->fit().get()); });
    // The callback is read at click time, not at connection time. A callback set later is
    // therefore used, and an empty one makes the click do nothing.
    const auto call = [this](std::function<void()> ViewerState::Callbacks::*member) {
        return [this, member] {
            if (const auto& action = m_state->callbacks().*member) {
                action();
            }
        };
    };
    connect(m_fullScreen, &FluentButton::clicked, this,
            call(&ViewerState::Callbacks::toggleFullScreen));
    connect(m_sendShortcuts, &FluentButton::clicked, this,
            call(&ViewerState::Callbacks::sendShortcuts));
    connect(m_viewOnly, &FluentButton::clicked, this, call(&ViewerState::Callbacks::viewOnly));
    connect(m_keys, &FluentButton::clicked, this, [this] { popUp(m_keys, true); });
    connect(m_files, &FluentButton::clicked, this, [this] { popUp(m_files, false); });
    // Calls whichever session is current at the moment of the click.
    connect(m_refresh, &FluentButton::clicked, this,
            [this] { m_state->currentSession()->refresh(); });
    // The menu is built afresh on each click, deletes itself once closed, and opens 2 pixels below
    // the button's bottom-left corner.
    connect(m_overflow, &FluentButton::clicked, this, [this] {
        QMenu* menu = overflowMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_overflow->mapToGlobal(QPoint(0, m_overflow->height() + 2)));
    });

    auto& s = *m_state;
    for (auto* flag :
         {&s.fit(), &s.sendShortcuts(), &s.viewOnly(), &s.reconnecting(), &s.fullScreen()}) {
        // Any change to these five flags rebuilds the whole display.
        m_stateWatch.push_back(flag->subscribe([this](bool) { refresh(); }));
    }
    // A new session first gets its own value subscriptions (follow) and is then shown.
    m_stateWatch.push_back(s.session().subscribe([this](const auto&) {
        follow();
        refresh();
    }));
    // Run once here so the widgets show the state before any change arrives.
    follow();
    refresh();
}

ViewerToolbar::~ViewerToolbar() = default;

int ViewerToolbar::statsRoom()
{
    // Measured on the first call only and kept for the rest of the program's run.
    static const int room = [] {
        const QFontMetricsF metrics(Appearance::font(theme::kBody));
        // Rounded up so the text never gets clipped, then the row's spacing is added for the gap
        // before it.
        return static_cast<int>(
                   std::ceil(metrics.horizontalAdvance(QString::fromUtf8(kStatsSample)))) +
               toolbarRow::kSpacing;
    }();
    return room;
}

int ViewerToolbar::minContentWidth() const
{
    // The style decides the controls' sizes once they are polished.
    for (auto* item : m_fixed) {
        item->ensurePolished();
    }
    std::vector<toolbarRow::Item> items;
    for (const auto* item : m_fixed) {
        items.push_back({toolbarRow::Item::Kind::fixed, wantedWidth(*item), 1});
    }
    // A zero-width gap is enough to account for the spacing between the fixed items and the
    // read-outs.
    items.push_back({toolbarRow::Item::Kind::gap, 0, 0});
    return toolbarRow::minimumWidth(items);
}

FluentButton& ViewerToolbar::button(const QString& text) const
{
    for (auto* button : m_buttons) {
        if (button->text() == text) {
            return *button;
        }
    }
    // When no button has this text, the Refresh button is returned.
    return *m_refresh;
}

void ViewerToolbar::chooseDisplay(int index)
{
    // While refresh() is repopulating the pickers, their selections must not be sent back to the
    // session.
    if (m_filling) {
        return;
    }
    // The item's data is the display id; the session switches to it, the state remembers it, and
    // the toolbar is redrawn.
    const int id = m_display->itemData(index).toInt();
    m_state->currentSession()->selectDisplay(id);
    m_state->rememberView(id);
    refresh();
}

void ViewerToolbar::chooseQuality(int index)
{
    if (!m_filling) {
        m_state->setQuality(kit::qualityFrom(m_quality->itemData(index).toInt()));
    }
}

QMenu* ViewerToolbar::overflowMenu()
{
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    // Read once per menu, so a menu that is already open keeps the hint setting it was built with.
    const bool hints = HintSwitch::shared().enabled();
    // Mirrors a picker as a submenu: one checkable action per entry, the current one checked, and
    // the entry's tip as the tool tip. Triggering entry i calls the same choose handler the
    // picker's activation calls.
    const auto picker = [&](const QString& title, QComboBox* combo,
                            void (ViewerToolbar::*choose)(int)) {
        QMenu* sub = menu->addMenu(title);
        sub->setEnabled(combo->isEnabled());
        sub->setToolTipsVisible(true);
        for (int i = 0; i < combo->count(); ++i) {
            QAction* action = sub->addAction(plainTitle(combo->itemText(i)));
            action->setCheckable(true);
            action->setChecked(i == combo->currentIndex());
            action->setToolTip(combo->itemData(i, Qt::ToolTipRole).toString());
            connect(action, &QAction::triggered, this, [this, choose, i] { (this->*choose)(i); });
        }
    };
    // Only the items layOut() hid. Captions match no branch below and add nothing.
    for (std::size_t i = m_shownFixed; i < m_fixed.size(); ++i) {
        QWidget* item = m_fixed[i];
        if (item == m_display) {
            picker(toQString(viewerTexts::kDisplay), m_display, &ViewerToolbar::chooseDisplay);
        } else if (item == m_quality) {
            picker(toQString(viewerTexts::kQuality), m_quality, &ViewerToolbar::chooseQuality);
        } else if (item == m_keys || item == m_files) {
            QMenu* sub =
                menu->addMenu(toQString(item == m_keys ? viewerTexts::kKeys : viewerTexts::kFiles));
            sub->setEnabled(item->isEnabled());
            // Items come from viewerMenus, as in popUp(), so both menus hold the same entries.
            ViewerQMenu::fill(*sub, item == m_keys ? viewerMenus::keys(m_state, hints)
                                                   : viewerMenus::files(m_state, hints));
        } else if (auto* button = qobject_cast<FluentButton*>(item)) {
            QAction* action = menu->addAction(button->text());
            action->setEnabled(button->isEnabled());
            action->setToolTip(button->toolTip());
            // A toggle shows its state as a check mark.
            if (button == m_fit || button == m_sendShortcuts || button == m_viewOnly) {
                action->setCheckable(true);
                action->setChecked(button->accessibleDescription() == toQString(viewerTexts::kOn));
            }
            // Clicking the real button runs the slot connected in the constructor, so both paths
            // act alike.
            connect(action, &QAction::triggered, button, &FluentButton::click);
        } else if (dynamic_cast<ToolbarSeparator*>(item) != nullptr && !menu->isEmpty()) {
            menu->addSeparator();
        }
    }
    return menu;
}

void ViewerToolbar::popUp(FluentButton* button, bool keys)
{
    // Built afresh for each opening; the menu deletes itself once closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool hints = HintSwitch::shared().enabled();
    ViewerQMenu::fill(
        *menu, keys ? viewerMenus::keys(m_state, hints) : viewerMenus::files(m_state, hints));
    // Opens 2 pixels below the button's bottom-left corner, as the "»" menu does.
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
}

void ViewerToolbar::follow()
{
    // Drops the previous session's subscriptions before subscribing to the current one, so an old
    // session no longer calls refresh().
    m_sessionWatch.clear();
    auto& session = *m_state->currentSession();
    m_sessionWatch.push_back(session.screen().subscribe([this](const auto&) { refresh(); }));
    m_sessionWatch.push_back(session.notice().subscribe([this](const auto&) { refresh(); }));
    m_sessionWatch.push_back(session.statsText().subscribe([this](const auto&) { refresh(); }));
    m_sessionWatch.push_back(session.transfer().subscribe([this](const auto&) { refresh(); }));
    m_sessionWatch.push_back(session.quality().subscribe([this](kit::Quality) { refresh(); }));
}

void ViewerToolbar::refresh()
{
    auto& state = *m_state;
    auto& session = *state.currentSession();
    const bool reconnecting = state.reconnecting().get();
    const Palette palette = Appearance::paletteOf(*this);

    // Raised while the pickers are changed, so chooseDisplay() and chooseQuality() ignore anything
    // they receive meanwhile.
    m_filling = true;
    // An open list keeps its place: the entries are filled again only when
    // they change, and the selection set only when it moves.
    auto items = state.displayItems();
    const auto& screen = session.screen().get();
    // With no screen yet, id 0 is the one looked for.
    const int selected = screen ? screen->selected : 0;
    // Clearing and refilling would close an open list's place, so it only happens when the entries
    // differ.
    if (items != m_displayItems) {
        m_display->clear();
        for (const auto& item : items) {
            m_display->addItem(toQString(item.title), item.id);
            m_display->setItemData(
                m_display->count() - 1,
                hintText(item.id < 0 ? hints::viewer::kAllDisplays : hints::viewer::kOneDisplay),
                Qt::ToolTipRole);
        }
        m_displayItems = std::move(items);
    }
    // findData() gives -1 when no entry has the id. Example: an empty list with current index -1
    // gives -1 == -1, so nothing is set.
    if (const int index = m_display->findData(selected); index != m_display->currentIndex()) {
        m_display->setCurrentIndex(index);
    }
    // There is nothing to choose from while there are no entries or while reconnecting.
    m_display->setEnabled(!m_displayItems.empty() && !reconnecting);
    // A quality with no preset entry gives -1, which leaves no entry selected.
    m_quality->setCurrentIndex(m_quality->findData(kit::numberOf(session.quality().get())));
    m_filling = false;

    showToggle(*m_fit, state.fit().get());
    showToggle(*m_sendShortcuts, state.sendShortcuts().get());
    showToggle(*m_viewOnly, state.viewOnly().get());
    m_fullScreen->setText(toQString(state.fullScreen().get() ? viewerTexts::kExitFullScreen
                                                             : viewerTexts::kFullScreen));
    // Keys are disabled in view-only mode, since they would send input.
    m_keys->setEnabled(!state.viewOnly().get() && !reconnecting);
    m_files->setEnabled(!reconnecting);
    m_refresh->setEnabled(!reconnecting);

    const auto& transfer = session.transfer().get();
    m_transfer->setVisible(transfer.has_value());
    if (transfer) {
        const QString text = toQString(transfer->text);
        m_transfer->setText(text);
        m_transfer->setUnderline(transfer->isLink);
        // An error colours the line ahead of a link; a link gets the accent colour; otherwise the
        // palette's text colour is used.
        m_transfer->setColor(Appearance::color(transfer->isError  ? theme::kError
                                               : transfer->isLink ? theme::kAccent
                                                                  : palette.text()));
        // A link with a folder has a tip whose second line holds the folder's path, and clicking
        // it opens that folder. In any other case the link is cleared.
        if (transfer->isLink && transfer->folder) {
            const auto folder = *transfer->folder;
            m_transfer->setTip(text + QLatin1Char('\n') + toQString(folder.string()));
            m_transfer->setLink([this, folder] { m_state->openFolder(folder); });
        } else {
            m_transfer->setTip(text);
            m_transfer->setLink({});
        }
    }
    const auto& notice = session.notice().get();
    m_notice->setVisible(notice.has_value());
    if (notice) {
        m_notice->setText(toQString(*notice));
        m_notice->setTip(toQString(*notice));
        m_notice->setColor(Appearance::color(theme::kError));
    }
    // The statistics read-out stays shown even when its text is empty.
    m_stats->setText(toQString(session.statsText().get()));
    m_stats->setColor(Appearance::color(palette.secondaryText()));
    // Widths depend on the texts and visibility set above, so the row is laid out last.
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
    for (auto* widget : m_fixed) {
        // Each entry holds the width, whether the item is a separator, and whether it is a
        // caption.
        fixed.push_back({wantedWidth(*widget), dynamic_cast<ToolbarSeparator*>(widget) != nullptr,
                         qobject_cast<QLabel*>(widget) != nullptr});
    }
    // How many leading fixed items fit in the current width, with room left for the "»" button.
    m_shownFixed = toolbarRow::shownFixed(fixed, wantedWidth(*m_overflow), width());
    std::vector<Placed> row;
    for (std::size_t i = 0; i < m_fixed.size(); ++i) {
        m_fixed[i]->setVisible(i < m_shownFixed);
        if (i < m_shownFixed) {
            row.push_back({m_fixed[i], {Kind::fixed, fixed[i].width, 1}});
        }
    }
    const bool overflow = m_shownFixed < m_fixed.size();
    m_overflow->setVisible(overflow);
    if (overflow) {
        row.push_back({m_overflow, {Kind::fixed, wantedWidth(*m_overflow), 1}});
    }
    // A nullptr widget marks the gap: it takes a width and a spacing step but is never placed.
    row.push_back({nullptr, {Kind::gap, 0, 0}});
    for (auto* readOut : {m_transfer, m_notice}) {
        // Checks visibility relative to the toolbar, so this also works before the window is
        // shown.
        if (readOut->isVisibleTo(this)) {
            row.push_back({readOut, {Kind::readOut, readOut->wantedWidth(), -1}});
        }
    }
    row.push_back({m_stats, {Kind::readOut, m_stats->wantedWidth(), -2}});

    std::vector<toolbarRow::Item> items;
    for (const auto& placed : row) {
        items.push_back(placed.item);
    }
    // widths[i] belongs to row[i]. x advances by the width plus the spacing for every entry, the
    // gap included.
    const auto widths = toolbarRow::widths(items, width());
    int x = toolbarRow::kPadding;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (auto* widget = row[i].widget) {
            const int high = std::min(widget->sizeHint().height(), toolbarRow::kHeight);
            // Read-outs take the full row height. Other items keep their hinted height, capped to
            // the row and centred: in a row 40 high, a control hinted 28 high sits at y = 6.
            const int h = row[i].item.kind == Kind::readOut ? toolbarRow::kHeight : high;
            widget->setGeometry(x, (toolbarRow::kHeight - h) / 2, widths[i], h);
        }
        x += widths[i] + toolbarRow::kSpacing;
    }

    const auto& transfer = m_state->currentSession()->transfer().get();
    // The strip appears only while the transfer reports a fraction.
    const bool bar = transfer && transfer->progress;
    m_progress->setVisible(bar);
    if (bar) {
        // The fraction is clamped to [0, 1] first. Example: width 800 and fraction 0.375 give a
        // strip 300 pixels wide.
        const int wide =
            static_cast<int>(std::lround(width() * std::clamp(*transfer->progress, 0.0, 1.0)));
        m_progress->setGeometry(0, toolbarRow::kHeight - kProgressHeight, wide, kProgressHeight);
        // Raised so it paints above the row's widgets that it overlaps.
        m_progress->raise();
    }
}

void ViewerToolbar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const Palette palette = Appearance::paletteOf(*this);
    painter.fillRect(rect(), Appearance::color(palette.background()));
    // The 1-pixel line directly under the row, which fills the last pixel of the band.
    painter.fillRect(QRect(0, toolbarRow::kHeight, width(), 1), Appearance::color(palette.line()));
}

void ViewerToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change which items fit, so the row is laid out again.
    layOut();
}

void ViewerToolbar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // refresh() reads colours from the palette, such as the transfer text and the statistics
        // colour, so a palette change repaints them.
        refresh();
    }
}

}  // namespace app
