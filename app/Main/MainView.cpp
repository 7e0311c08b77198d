#include "app/Main/MainView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "kit/Discovery/TailscaleSilence.hpp"

#include "app/Main/DeviceList.hpp"
#include "app/Main/HeaderBand.hpp"
#include "app/Main/MainPresenter.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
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

QLabel* mutedLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(Appearance::font(theme::kBody));
    // The secondary text colour: the background faded toward the text.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

MainView::MainView(std::shared_ptr<MainModel> model, MainPresenter& presenter,
                   std::shared_ptr<kit::Pasteboard> pasteboard, std::function<void()> showAbout,
                   QWidget* parent)
    : QWidget(parent), m_model(std::move(model))
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new HeaderBand;
    outer->addWidget(m_header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(18, 12, 18, 18);
    body->setSpacing(8);
    outer->addLayout(body, 1);

    auto* heading = new QHBoxLayout;
    heading->addWidget(new SectionTitle(toQString(mainTexts::kComputersHeading)));
    heading->addStretch(1);
    m_lookStatus = mutedLabel();
    heading->addWidget(m_lookStatus);
    m_refresh = button(mainTexts::kLookAgain, hints::main::kRefresh, false);
    m_refresh->setCompact(true);
    m_refresh->setAccessibleName(toQString(mainTexts::kLookAgainName));
    heading->addWidget(m_refresh);
    body->addLayout(heading);

    m_list = new DeviceList(
        m_model, [&presenter](const DeviceRow& row) { presenter.startRenaming(row); },
        std::move(pasteboard));
    body->addWidget(m_list, 1);

    m_tip = mutedLabel();
    m_tip->setWordWrap(true);
    m_tip->setText(toQString(kit::TailscaleSilence::kTip));
    body->addWidget(m_tip);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    m_connect = button(mainTexts::kConnect, hints::main::kConnect, true);
    m_cancel = button(mainTexts::kCancel, hints::main::kCancelConnecting, true);
    m_address = button(mainTexts::kConnectToAddress, hints::main::kConnectToAddress, false);
    m_settings = button(mainTexts::kSettings, hints::main::kSettings, false);
    m_about = button(mainTexts::kAbout, hints::main::kAbout, false);
    for (FluentButton* b : {m_connect, m_cancel, m_address, m_settings, m_about}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    body->addLayout(buttons);

    ComputerDirectory& directory = m_model->directory();
    ConnectFlow& connection = m_model->connection();
    connect(m_refresh, &QPushButton::clicked, this, [&directory] { directory.lookAgain(); });
    connect(m_connect, &QPushButton::clicked, this, [this] { m_model->connectSelected(); });
    connect(m_cancel, &QPushButton::clicked, this, [&connection] {
        connection.cancelConnect();
        connection.prompts().answerPassword(std::nullopt);
    });
    connect(m_address, &QPushButton::clicked, &presenter, &MainPresenter::beginAddress);
    connect(m_settings, &QPushButton::clicked, &presenter, &MainPresenter::beginSettings);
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
    m_refresh->setEnabled(!directory.looking().get());
    m_tip->setVisible(directory.showTailscaleTip().get());
    const bool connecting = m_model->connection().connectingTo().get().has_value();
    m_connect->setEnabled(directory.selection().get().has_value());
    // Connect and Cancel take turns in one place, and so does the focus:
    // Qt would pass it on to the next button, where it waited unmarked for
    // the window to come back from the viewer.
    FluentButton* coming = connecting ? m_cancel : m_connect;
    FluentButton* going = connecting ? m_connect : m_cancel;
    coming->setVisible(true);
    if (going->isVisible() && window()->focusWidget() == going) {
        coming->takeFocusFrom(*going);
    }
    going->setVisible(false);
}

}  // namespace app
