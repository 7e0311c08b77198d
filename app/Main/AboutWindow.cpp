/*
 * Builds the About window: a header with the description, the product link and the update check
 * line; a scrolling change log card of fixed size; and Support and Close buttons. The fixed-size
 * layout makes the window as large as its content, and the constructor, after a first sizing,
 * shortens the change log card when the window is taller than its screen's room, then centres it
 * and has it kept on the screen once framed. Escape closes; Return and Enter press Close; each
 * show the program asks for puts the focus on Close. changeLogCard sets m_changeLogCard, which the
 * constructor uses afterwards.
 */
#include "app/Main/AboutWindow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/Desktop/WindowPlacement.hpp"
#include "app/Main/ProductHeading.hpp"
#include "app/Main/TextLink.hpp"
#include "app/Main/UpdateCheckLineView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/Card.hpp"
#include "app/Theme/CoffeeButton.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/AboutContent.hpp"
#include "app/core/AppWindows.hpp"

namespace app {
namespace {

// The header's text column: the content less the logo and its spacing.
constexpr int kTextWidth = AboutWindow::kContentWidth - 64 - 16;

// Plain text so that no characters of the text are read as markup; the fixed width lets word wrap
// give the label its height.
QLabel* wrappingLabel(const std::string& text, int width)
{
    auto* label = new QLabel(toQString(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    return label;
}

}  // namespace

// The lambdas below read m_services when clicked, so the services must stay in the window, as the
// initialiser list stores them.
AboutWindow::AboutWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services))
{
    setObjectName(toQString(window::kAboutId));
    setWindowTitle(toQString(window::kAboutTitle));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    // The window takes the layout's size hint and cannot be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new ProductHeading(this);
    heading->addLine(wrappingLabel(std::string(AboutContent::kDescription), kTextWidth));
    const std::string& page = m_services.productPage;
    // Shows the page without its scheme; a click opens the full address.
    m_productLink =
        new TextLink(toQString(AboutContent::withoutScheme(page)), toQString(page), this);
    connect(m_productLink, &QPushButton::clicked, this,
            [this] { m_services.openUrl(m_services.productPage); });
    heading->addLine(m_productLink, 4);
    // The line starts checks through the given service and opens the product page through the
    // callback.
    m_updateLine = new UpdateCheckLineView(
        m_services.startCheck, [this] { m_services.openUrl(m_services.productPage); }, page, this);
    m_updateLine->setFixedWidth(kTextWidth);
    heading->addLine(m_updateLine);
    column->addWidget(heading);

    column->addWidget(new SectionTitle(toQString(AboutContent::kWhatsNew), this));
    column->addWidget(changeLogCard(m_services.changeLog));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_support = new CoffeeButton(toQString(AboutContent::kSupport), this);
    m_support->setToolTip(toQString(AboutContent::supportHelp()));
    HintSwitch::setPreview(*m_support, true);
    connect(m_support, &QPushButton::clicked, this,
            [this] { m_services.openUrl(std::string(AboutContent::donationPage())); });
    buttons->addWidget(m_support);
    m_close = new FluentButton(toQString(AboutContent::kClose), this);
    m_close->setAccent(true);
    m_close->setMinWidth(88);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Return on the main keyboard and Enter on the keypad both press Close.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, m_close, &QPushButton::click);
    }

    // Lays out now so that height() is the real height measured against the room below.
    adjustSize();
    // On a screen with less room than the window needs (1024 x 768 at
    // scale 2 has 384 rows, the window 534), the change log, which
    // scrolls, gives up height, so the window and its Close stay in sight.
    const QSize room = WindowPlacement::availableRoom(*this);
    // With 384 rows of room and a window of 534, the excess is 150, and the card loses 150 rows,
    // down to no less than kLeastChangeLogHeight.
    const int excess = height() - room.height();
    // An empty room (no screen) leaves the card as it is.
    if (!room.isEmpty() && excess > 0) {
        m_changeLogCard->setFixedHeight(std::max(kLeastChangeLogHeight, kChangeLogHeight - excess));
        // Refits the window to the shorter card.
        adjustSize();
    }
    // Centred by its content before it shows, since the frame is not known yet;
    // keepOnScreenWhenFramed moves it once the frame is known.
    WindowPlacement::centreOnScreen(*this);
    WindowPlacement::keepOnScreenWhenFramed(*this);
}

void AboutWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Left to Qt, the focus went to the first control that takes it,
    // unmarked, while Return pressed Close. Once per opening: the window
    // system's own shows (the window brought back from its minimised state)
    // leave the focus where the person put it.
    if (!event->spontaneous()) {
        m_close->takeFocus();
    }
}

QWidget* AboutWindow::changeLogCard(const std::vector<ChangeLog::Line>& lines)
{
    auto* rows = new QWidget;
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(14, 12, 14, 12);
    stack->setSpacing(4);
    // Each row's font, indent and space above come from the change log rows.
    for (const AboutContent::Row& row : AboutContent::changeLogRows(lines)) {
        auto* label = new QLabel(toQString(row.text));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(Appearance::font(row.font));
        label->setContentsMargins(row.indent, row.spaceAbove, 0, 0);
        stack->addWidget(label);
    }
    // Keeps the rows at the top when they are shorter than the card.
    stack->addStretch(1);

    m_changeLog = new QScrollArea;
    m_changeLog->setFrameShape(QFrame::NoFrame);
    // The rows take the viewport's width, and with no horizontal bar long lines wrap instead of
    // scrolling sideways.
    m_changeLog->setWidgetResizable(true);
    m_changeLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_changeLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_changeLog->setWidget(rows);
    // The card's surface shows through.
    m_changeLog->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);

    auto* card = new Card(8, this);
    card->setContent(m_changeLog);
    // Fixed at its full height here; the constructor may shorten it through m_changeLogCard.
    card->setFixedSize(kContentWidth, kChangeLogHeight);
    m_changeLogCard = card;
    return card;
}

}  // namespace app
