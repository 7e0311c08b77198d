#include "app/Viewer/ViewerContent.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "kit/Viewer/RemoteSession.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Picture/PictureScrollView.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/core/Viewer/State/ViewerCommands.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {
namespace {

constexpr int kHintTop = 24;

// The full-screen hint: white text on a dark rounded capsule, on one line
// where the window has room for it, else on two, each wrapped between words
// where it still has none (the shortcut is one word). At 1024 x 768 and
// scale 2 the one line was wider than the screen, cut at both ends.
class FullScreenHint final : public QWidget
{
public:
    static constexpr QMargins kPadding{16, 10, 16, 10};
    // The least room kept beside it, on either side.
    static constexpr int kBeside = 8;

    explicit FullScreenHint(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setFont(Appearance::font(theme::kBody));
        fitInto(QWIDGETSIZE_MAX);
    }

    // Lays the text out for a window `room` wide, and takes its size.
    void fitInto(int room)
    {
        const QFontMetrics metrics(font());
        const int width = std::max(1, room - 2 * kBeside - kPadding.left() - kPadding.right());
        m_text = ViewerContent::hintText();
        if (metrics.horizontalAdvance(m_text) > width) {
            const auto lines = viewerTexts::fullScreenHintLines();
            m_text = toQString(lines[0]) + QLatin1Char('\n') + toQString(lines[1]);
        }
        const QSize text =
            metrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), kFlags, m_text).size();
        setFixedSize(text.grownBy(kPadding));
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(capsule, Appearance::color(RGB::fromBytes(20, 20, 20), 0.78));
        painter.setPen(Qt::white);
        painter.drawText(rect().marginsRemoved(kPadding), kFlags, m_text);
    }

private:
    static constexpr int kFlags = Qt::AlignCenter | Qt::TextWordWrap;

    QString m_text;
};

// The dimmed overlay over the picture with its card: the connection was
// lost, reconnecting, Cancel.
//
// Cancel is a button of the desktop for the keyboard too: Tab reaches it
// from the picture it covers (whose view otherwise keeps Tab for the remote
// computer), Space, Return and Enter press it, and so does Escape anywhere
// in the window while the panel shows. A press counts as the controller
// decides (not in the panel's first second).
class ReconnectingPanel final : public QWidget
{
public:
    ReconnectingPanel(std::shared_ptr<ViewerState> state, RemoteView* picture, QWidget* parent)
        : QWidget(parent), m_state(std::move(state)), m_picture(picture)
    {
        m_card = new QWidget(this);
        auto* column = new QVBoxLayout(m_card);
        column->setContentsMargins(24, 18, 24, 18);
        column->setSpacing(6);
        m_title = new QLabel(m_card);
        m_title->setFont(Appearance::font(theme::kBold));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setWordWrap(true);
        m_title->setAlignment(Qt::AlignCenter);
        m_status = new QLabel(toQString(viewerTexts::kReconnecting), m_card);
        m_status->setFont(Appearance::font(theme::kBody));
        m_status->setAlignment(Qt::AlignCenter);
        auto* cancel = new FluentButton(toQString(viewerTexts::kCancel), m_card);
        m_cancel = cancel;
        cancel->setMinWidth(88);
        // Return and Enter press it while it has the focus, outside a dialog
        // as well.
        cancel->setAutoDefault(true);
        // Only while the panel shows: Qt leaves a hidden widget's shortcuts out.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
        if (m_picture != nullptr) {
            m_picture->installEventFilter(this);
        }
        HintSwitch::setHint(*cancel, hints::viewer::kCancelReconnect);
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (const auto controller = m_state->commands()) {
                controller->cancelReconnect();
            }
        });
        column->addWidget(m_title);
        column->addWidget(m_status);
        column->addSpacing(10);
        column->addWidget(cancel, 0, Qt::AlignHCenter);
    }

    void showFor(const std::string& host)
    {
        PeerText::setLabel(*m_title, viewerTexts::connectionLost(host));
        recolour();
        placeCard();
    }

    // The card's texts and Cancel in the look's colours, also when the look
    // changes while the panel shows.
    void recolour()
    {
        const Palette palette = Appearance::paletteOf(*this);
        QPalette colours = m_card->palette();
        colours.setColor(QPalette::WindowText, Appearance::color(palette.text()));
        m_card->setPalette(colours);
        QPalette muted = m_status->palette();
        muted.setColor(QPalette::WindowText, Appearance::color(palette.surfaceSecondaryText()));
        m_status->setPalette(muted);
        // Its shades blend from the card it stands on.
        m_cancel->setSurface(palette.surface());
    }

    FluentButton& cancel() const { return *m_cancel; }

    // The panel goes: a Cancel that had the focus hands it back to the
    // picture, whose keys go to the remote computer again.
    void leave()
    {
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && isAncestorOf(focus) && m_picture != nullptr) {
            m_picture->setFocus(Qt::OtherFocusReason);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_picture && event->type() == QEvent::KeyPress && isVisible()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                m_cancel->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason
                                                      : Qt::BacktabFocusReason);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* /*event*/) override { placeCard(); }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            recolour();
        }
    }
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.55 * 255)));
        const Palette palette = Appearance::paletteOf(*this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(card, Appearance::color(palette.surface()));
        painter.setPen(QPen(Appearance::color(palette.line()), 1));
        painter.drawPath(card);
    }

private:
    // The card is as wide as its longest line needs, up to the room the
    // picture leaves; only then does the title wrap.
    void placeCard()
    {
        const int room = std::max(0, width() - 32);
        const QMargins margins = m_card->layout()->contentsMargins();
        int ideal = 0;
        for (const QLabel* label : {m_title, m_status}) {
            ideal = std::max(ideal, QFontMetrics(label->font()).horizontalAdvance(label->text()));
        }
        ideal =
            std::max(ideal + 1, m_cancel->sizeHint().width()) + margins.left() + margins.right();
        const int wide = std::min(room, std::max(ideal, 280));
        const int high = m_card->heightForWidth(wide) > 0 ? m_card->heightForWidth(wide)
                                                          : m_card->sizeHint().height();
        m_card->setGeometry((width() - wide) / 2, (height() - high) / 2, wide, high);
    }

    std::shared_ptr<ViewerState> m_state;
    // As a widget: its filter still sees events while it is destroyed.
    QPointer<QWidget> m_picture;
    QWidget* m_card;
    QLabel* m_title;
    QLabel* m_status;
    FluentButton* m_cancel;
};

}  // namespace

QString ViewerContent::hintText() { return toQString(viewerTexts::fullScreenHint()); }

ViewerContent::ViewerContent(std::shared_ptr<ViewerState> state, ViewerActions& actions,
                             RemoteView* remoteView, QWidget* parent)
    : QWidget(parent), m_state(std::move(state))
{
    m_toolbar = new ViewerToolbar(m_state, actions, this);
    m_scroll = new PictureScrollView(remoteView, this);
    m_scroll->setFit(m_state->fit().get());
    auto* panel = new ReconnectingPanel(m_state, remoteView, this);
    m_panel = panel;
    m_hint = new FullScreenHint(this);
    // Tab from the picture: the panel's Cancel while it shows, then the
    // toolbar's controls while the keys stay here, and round again (the
    // picture is a Tab stop then only in full screen, where the toolbar
    // covers it until the focus is back there).
    if (remoteView != nullptr) {
        QWidget* before = remoteView;
        std::vector<QWidget*> after = m_toolbar->tabStops();
        after.insert(after.begin(), &panel->cancel());
        for (QWidget* stop : after) {
            QWidget::setTabOrder(before, stop);
            before = stop;
        }
    }

    auto& s = *m_state;
    for (auto* flag : {&s.fullScreen(), &s.toolbarShown(), &s.hintShown(), &s.reconnecting()}) {
        m_watch.push_back(flag->subscribe([this](bool) { layOut(); }));
    }
    m_watch.push_back(s.fit().subscribe([this](bool fit) { m_scroll->setFit(fit); }));
    if (remoteView != nullptr) {
        remoteView->setTabStop(s.fullScreen().get());
        m_watch.push_back(
            s.fullScreen().subscribe([remoteView](bool on) { remoteView->setTabStop(on); }));
    }
    layOut();
}

ViewerContent::~ViewerContent() = default;

void ViewerContent::paintEvent(QPaintEvent* /*event*/)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void ViewerContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Outside full screen the toolbar takes its band above the picture; in full
// screen the picture fills the window and the toolbar covers its top while
// revealed.
void ViewerContent::layOut()
{
    const bool fullScreen = m_state->fullScreen().get();
    const int band = fullScreen ? 0 : ViewerToolbar::kBand;
    m_scroll->setGeometry(0, band, width(), std::max(0, height() - band));
    m_toolbar->setGeometry(0, 0, width(), ViewerToolbar::kBand);
    m_toolbar->setVisible(!fullScreen || m_state->toolbarShown().get());

    const bool reconnecting = m_state->reconnecting().get();
    m_panel->setGeometry(m_scroll->geometry());
    auto* panel = static_cast<ReconnectingPanel*>(m_panel);
    if (reconnecting) {
        panel->showFor(m_state->currentSession()->hostName());
    } else if (panel->isVisible()) {
        panel->leave();
    }
    m_panel->setVisible(reconnecting);

    static_cast<FullScreenHint*>(m_hint)->fitInto(width());
    m_hint->move((width() - m_hint->width()) / 2, kHintTop);
    m_hint->setVisible(m_state->hintShown().get());
    m_toolbar->raise();
    m_hint->raise();
}

}  // namespace app
