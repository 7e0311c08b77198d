#include "app/Main/MainView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "kit/Discovery/TailscaleSilence.hpp"

#include "app/Main/DeviceList.hpp"
#include "app/Main/HeaderBand.hpp"
#include "app/Main/MainPresenter.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/ButtonRow.hpp"
#include "app/Theme/ElidingButton.hpp"
#include "app/Theme/ElidingLabel.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/Theme/WrappingLabel.hpp"
#include "app/core/AppWindows.hpp"
#include "app/core/Main/MainHints.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {
namespace {

FluentButton* button(std::string_view title, std::string_view hint, bool accent)
{
    auto* b = new FluentButton(toQString(title));
    b->setAccent(accent);
    HintSwitch::setHint(*b, hint);
    return b;
}

// A button of the row along the bottom, which may have to give up part of
// its title in a narrow tile.
ElidingButton* rowButton(std::string_view title, std::string_view hint, bool accent)
{
    auto* b = new ElidingButton(toQString(title), hint);
    b->setAccent(accent);
    return b;
}

// `label`, in the secondary text colour.
template <typename Label>
Label* muted(Label* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(Appearance::font(theme::kBody));
    // The secondary text colour: the background faded toward the text.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// What the view shows, on its page: as tall as its controls need at their
// smallest, at a width. (Left to Qt, a page whose row of buttons wraps asks
// for the height every control would like, and the page scrolled in the
// window's own size on a small screen.) A control whose height follows its
// width (the row of buttons, the Tailscale tip) counts at the height it
// needs at the page's width, which Qt's least size cannot know. The
// controls keep 18 pixels from the page's sides down to the window's
// smallest width; in a tile narrower than that, less, down to 6, so that
// the list and its text keep what room there is, and only then does the
// page scroll sideways (a 227-pixel tile at scale 2 scrolled by 8 pixels).
class Page final : public QWidget
{
public:
    static constexpr int kSide = 18;
    static constexpr int kLeastSide = 6;

    // `body` holds the controls between the page's sides.
    void setBody(QBoxLayout* body) { m_body = body; }

    QSize minimumSizeHint() const override
    {
        QSize least = layout()->totalMinimumSize();
        least.rwidth() -= 2 * (side() - kLeastSide);
        return least;
    }

    int heightForWidth(int width) const override
    {
        int height = layout()->totalMinimumSize().height();
        if (m_body == nullptr) {
            return height;
        }
        // Each such control counts its least height in that; at this width
        // it takes its lines' (a wrapped row of buttons, the tip's lines).
        const int inside = width - 2 * sideAt(width);
        for (int i = 0; i < m_body->count(); ++i) {
            const QLayoutItem* item = m_body->itemAt(i);
            if (!item->isEmpty() && item->hasHeightForWidth()) {
                height += item->heightForWidth(inside) - item->minimumSize().height();
            }
        }
        return height;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (const int wanted = sideAt(width()); wanted != side()) {
            QMargins margins = m_body->contentsMargins();
            margins.setLeft(wanted);
            margins.setRight(wanted);
            m_body->setContentsMargins(margins);
        }
    }

private:
    int side() const { return m_body != nullptr ? m_body->contentsMargins().left() : kSide; }
    // The room beside the controls at `width`: kSide down to the window's
    // smallest width, a point less for each point below it, and never less
    // than kLeastSide.
    static int sideAt(int width)
    {
        return std::clamp(kSide - (window::kMainMinWidth - width), kLeastSide, kSide);
    }

    QBoxLayout* m_body = nullptr;
};

// The area the page scrolls in. Qt's scroll area measures a page whose
// height follows its width at the width the viewport has now, less a scroll
// bar that shows: a scroll bar once shown then stayed where the page fits
// without it, as the narrower page wrapped its row of buttons and grew too
// tall. It shows no vertical scroll bar wherever the page fits at the
// viewport's whole width, so a window grown back looks as it did.
class PageArea final : public QScrollArea
{
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            chooseBar();
        }
        return QScrollArea::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        chooseBar();
        QScrollArea::resizeEvent(event);
    }

private:
    void chooseBar()
    {
        const QWidget* page = widget();
        if (page == nullptr) {
            return;
        }
        // The viewport's size with no scroll bar.
        const QSize room = maximumViewportSize();
        const bool fits = page->minimumSizeHint().width() <= room.width() &&
                          page->heightForWidth(room.width()) <= room.height();
        const Qt::ScrollBarPolicy policy = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        if (verticalScrollBarPolicy() != policy) {
            setVerticalScrollBarPolicy(policy);
        }
    }
};

}  // namespace

MainView::MainView(std::shared_ptr<MainModel> model, MainPresenter& presenter,
                   std::shared_ptr<kit::Pasteboard> pasteboard, std::function<void()> showAbout,
                   QWidget* parent)
    : QWidget(parent), m_model(std::move(model))
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // Everything stands on a page that scrolls only in a tile smaller than
    // all the controls need at their smallest (the buttons wrap into more
    // lines as the tile narrows): a scroll bar then says what is out of
    // sight. Anywhere else the page is the view's whole area.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_page = new PageArea;
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->setWidgetResizable(true);
    m_page->setFocusPolicy(Qt::NoFocus);
    frame->addWidget(m_page);
    auto* page = new Page;
    page->setBackgroundRole(QPalette::Window);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new HeaderBand;
    outer->addWidget(m_header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(Page::kSide, 12, Page::kSide, 18);
    body->setSpacing(8);
    outer->addLayout(body, 1);

    // In a narrow tile the heading and the look status give up the end of
    // their texts before the refresh button goes out of sight.
    auto* heading = new QHBoxLayout;
    m_heading = new ElidingLabel(toQString(mainTexts::kComputersHeading));
    SectionTitle::applyLook(*m_heading);
    heading->addWidget(m_heading);
    heading->addStretch(1);
    m_lookStatus = muted(new ElidingLabel);
    heading->addWidget(m_lookStatus);
    m_refresh = button(mainTexts::kLookAgain, hints::main::kRefresh, false);
    m_refresh->setCompact(true);
    m_refresh->setAccessibleName(toQString(mainTexts::kLookAgainName));
    // Off while a look runs, inert rather than disabled: a person who pressed
    // it from the keyboard finds the focus, and its mark, where they left it.
    heading->addWidget(m_refresh);
    body->addLayout(heading);

    m_list = new DeviceList(
        m_model, [&presenter](const DeviceRow& row) { presenter.startRenaming(row); },
        std::move(pasteboard));
    body->addWidget(m_list, 1);

    // A word wider than a narrow tile is broken, not cut at the window's edge.
    m_tip = muted(new WrappingLabel);
    m_tip->setText(toQString(kit::TailscaleSilence::kTip));
    body->addWidget(m_tip);

    auto* buttons = new ButtonRow;
    buttons->setContentsMargins(0, 4, 0, 0);
    page->setBody(body);
    m_connect = rowButton(mainTexts::kConnect, hints::main::kConnect, true);
    m_cancel = rowButton(mainTexts::kCancel, hints::main::kCancelConnecting, true);
    m_address = rowButton(mainTexts::kConnectToAddress, hints::main::kConnectToAddress, false);
    m_settings = rowButton(mainTexts::kSettings, hints::main::kSettings, false);
    m_about = rowButton(mainTexts::kAbout, hints::main::kAbout, false);
    for (FluentButton* b : {m_connect, m_cancel, m_address, m_settings, m_about}) {
        buttons->addWidget(b);
    }
    body->addLayout(buttons);
    m_page->setWidget(page);

    ComputerDirectory& directory = m_model->directory();
    ConnectFlow& connection = m_model->connection();
    connect(m_refresh, &QPushButton::clicked, this, [&directory] {
        if (!directory.looking().get()) {
            directory.lookAgain();
        }
    });
    connect(m_connect, &QPushButton::clicked, this, [this] { m_model->connectSelected(); });
    connect(m_cancel, &QPushButton::clicked, this, [&connection] {
        connection.cancelConnect();
        connection.prompts().answerPassword(std::nullopt);
    });
    connect(m_address, &QPushButton::clicked, &presenter,
            [&presenter] { presenter.beginAddress(); });
    connect(m_settings, &QPushButton::clicked, &presenter,
            [&presenter] { presenter.beginSettings(); });
    connect(m_about, &QPushButton::clicked, this, [showAbout = std::move(showAbout)] {
        if (showAbout) {
            showAbout();
        }
    });

    const auto refreshOn = [this](auto& observable) {
        m_watches.push_back(observable.subscribe([this](const auto&) { refresh(); }));
    };
    refreshOn(connection.connectingTo());
    refreshOn(connection.busyNote());
    refreshOn(directory.selection());
    refreshOn(directory.looking());
    refreshOn(directory.lookStatus());
    refreshOn(directory.showTailscaleTip());
    refreshOn(directory.addresses());
    refreshOn(m_model->displayName());
    refresh();
}

MainView::~MainView() = default;

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window opens with the keyboard in the list, its current row
    // marked, so Return and the arrows act at once. Left to Qt, the focus
    // went to the first button, the refresh button, and showed nowhere.
    if (window()->focusWidget() == nullptr) {
        m_list->takeKeyboardFocus();
    }
    // Only the model's first start does anything.
    m_model->start();
}

void MainView::refresh()
{
    ComputerDirectory& directory = m_model->directory();
    m_header->setName(toQString(m_model->displayName().get()));
    m_header->setStatus(toQString(m_model->statusLine()));
    const auto& look = directory.lookStatus().get();
    m_lookStatus->setText(look ? toQString(*look) : QString());
    m_lookStatus->setVisible(look.has_value());
    m_refresh->setInert(directory.looking().get());
    m_tip->setVisible(directory.showTailscaleTip().get());
    const bool connecting = m_model->connection().connectingTo().get().has_value();
    m_connect->setEnabled(directory.selection().get().has_value());
    // Connect and Cancel take turns in one place.
    FluentButton* coming = connecting ? m_cancel : m_connect;
    FluentButton* going = connecting ? m_connect : m_cancel;
    coming->setVisible(true);
    if (going->isVisible()) {
        if (connecting) {
            focusCancel();
        } else if (window()->focusWidget() == m_cancel) {
            giveFocusBack();
        }
    }
    going->setVisible(false);
}

void MainView::focusCancel()
{
    // Cancel takes the focus however the attempt began (Connect, the list's
    // Return, a row's menu, the address dialog), so that Return cancels:
    // left in the list, Return only said the attempt was already running.
    // Given while the window is inactive (a dialog that began the attempt
    // is still going), the focus is Cancel's when the window comes back.
    // It shows its mark, as a button the program gives the focus does.
    m_focusBeforeCancel = window()->focusWidget();
    m_cancel->takeFocus();
}

void MainView::giveFocusBack()
{
    // Where the person was before Cancel took the focus, when it can still
    // take it; else Connect, or the list while Connect cannot be pressed.
    // Qt would pass it on to the next button, where it waited unmarked for
    // the window to come back from the viewer.
    QWidget* back = m_focusBeforeCancel;
    m_focusBeforeCancel = nullptr;
    const auto usable = [](const QWidget* w) {
        return w != nullptr && w->isVisible() && w->isEnabled();
    };
    if (!usable(back) || back == m_cancel) {
        back = usable(m_connect) ? static_cast<QWidget*>(m_connect) : m_list->rowsArea();
    }
    if (back == m_list->rowsArea()) {
        m_list->takeFocusBack();
    } else if (auto* button = qobject_cast<FluentButton*>(back)) {
        button->takeFocus();
    } else {
        back->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace app
