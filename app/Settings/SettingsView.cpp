#include "app/Settings/SettingsView.hpp"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "kit/Store/DeviceId.hpp"

#include "app/Desktop/WindowPlacement.hpp"
#include "app/Settings/SettingsTabs.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/Card.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/FocusScrollArea.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/Settings/SettingsHints.hpp"
#include "app/core/Settings/SettingsTexts.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

namespace texts = settingsTexts;

struct Option
{
    std::string_view label;
    std::string_view hint;
    kit::Observable<bool>& (SettingsDraft::*field)();
};

// A note under a card's options, in the card's secondary text colour (the
// window's would be a shade off on the card's surface); it follows the look.
class Note final : public QLabel
{
public:
    explicit Note(std::string_view text) : QLabel(toQString(text))
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(Appearance::font(theme::kSmall));
        setContentsMargins(0, 2, 0, 0);
        restyle();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !m_restyling) {
            restyle();
        }
    }

private:
    void restyle()
    {
        m_restyling = true;
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText,
                         Appearance::color(Appearance::paletteOf(*this).surfaceSecondaryText()));
        setPalette(colours);
        m_restyling = false;
    }

    bool m_restyling = false;
};

QLabel* note(std::string_view text) { return new Note(text); }

}  // namespace

SettingsView::SettingsView(std::shared_ptr<kit::SettingsStore> store,
                           std::shared_ptr<SettingsDraft> draft, OnDone onDone, QWidget* parent)
    : ModalDialog(parent),
      m_store(std::move(store)),
      m_draft(std::move(draft)),
      m_onDone(std::move(onDone))
{
    setWindowTitle(toQString(texts::kTitle));
    dialogLayout()->addContent(new SectionTitle(toQString(texts::kTitle)));
    m_tabs = new SettingsTabs(std::vector<std::string>(texts::kTabs.begin(), texts::kTabs.end()),
                              m_draft->tab());
    dialogLayout()->addContent(m_tabs);
    m_pages = new QStackedWidget;
    for (int i = 0; i < 3; ++i) {
        m_pages->addWidget(page(i));
    }
    dialogLayout()->addContent(m_pages);
    addButtons(hints::options::kCancel, std::string(texts::kSave), hints::options::kSave);
    // The name field does not take the focus when the dialog opens.
    defaultButton()->setFocus(Qt::OtherFocusReason);

    const auto showPage = [this](int index) {
        // An index outside the pages shows the last one, as the pages do.
        m_pages->setCurrentIndex(index == 0 ? 0 : (index == 1 ? 1 : 2));
        // A page opens at its top, its heading in sight, wherever the last
        // one was scrolled to.
        if (m_scroller != nullptr) {
            m_scroller->verticalScrollBar()->setValue(0);
        }
    };
    m_watches.push_back(m_draft->tab().subscribe(showPage));
    showPage(m_draft->tab().get());
    const auto preview = [this](bool on) { HintSwitch::setPreview(*this, on); };
    m_watches.push_back(m_draft->showTooltips().subscribe(preview));
    preview(m_draft->showTooltips().get());
    fitScreen();
}

void SettingsView::fitScreen()
{
    // The dialog keeps the size its layout gives it: on a screen with less
    // room (1024 x 768 at scale 2 has 384 rows, the dialog needs 449) the
    // pages give up height and scroll, so Save and Cancel stay in sight.
    const QSize room = WindowPlacement::availableRoom(*this);
    const int excess = sizeHint().height() - room.height();
    if (room.isEmpty() || excess <= 0) {
        return;
    }
    // Measured before the pages narrow: the dialog's height is the room's.
    const int pagesHeight = m_pages->sizeHint().height();
    // A place for the keyboard too, marked: the notes below the options
    // are read by scrolling it.
    m_scroller = new FocusScrollArea;
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroller->setWidgetResizable(true);
    m_scroller->viewport()->setAutoFillBackground(false);
    // The bar comes out of the pages' width, a little apart from their
    // cards, so the dialog keeps its width.
    const int bar = m_scroller->verticalScrollBar()->sizeHint().width();
    for (QWidget* content : m_pageContents) {
        content->setFixedWidth(kPageWidth - bar - kBarGap);
        // Its card tells its page at once; a hidden page tells nobody of a
        // new size, so each page tells the stack itself.
        content->parentWidget()->updateGeometry();
    }
    for (int i = 0; i < m_pages->count(); ++i) {
        QWidget* page = m_pages->widget(i);
        page->layout()->setContentsMargins(0, 0, kBarGap, 0);
        page->updateGeometry();
    }
    m_pages->updateGeometry();
    delete dialogLayout()->contentLayout()->replaceWidget(m_pages, m_scroller);
    m_scroller->setWidget(m_pages);
    m_scroller->setFixedSize(kPageWidth, std::max(kLeastPagesHeight, pagesHeight - excess));
    // Settled now, so that the dialog shows at the size it keeps (left to
    // the posted layout requests, it showed first at the size it gave up).
    dialogLayout()->layout()->activate();
    dialogLayout()->updateGeometry();
    layout()->activate();
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::page(int index)
{
    auto* pageWidget = new QWidget;
    auto* column = new QVBoxLayout(pageWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new SectionTitle(toQString(texts::kHeadings.at(static_cast<std::size_t>(index)))));

    auto* card = new Card(8);
    auto* content = new QWidget;
    content->setFixedWidth(kPageWidth);
    m_pageContents.push_back(content);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(6);
    const auto addOptions = [this, rows](std::initializer_list<Option> options) {
        for (const Option& option : options) {
            auto* box = new FluentCheckbox(toQString(option.label));
            kit::Observable<bool>& field = ((*m_draft).*option.field)();
            box->setChecked(field.get());
            HintSwitch::setHint(*box, option.hint);
            connect(box, &QAbstractButton::toggled, this, [&field](bool on) { field.set(on); });
            rows->addWidget(box);
            m_boxes.push_back(box);
        }
    };
    namespace hints = hints::options;
    if (index == 0) {
        auto* caption = new QLabel(toQString(texts::kNameCaption));
        caption->setTextFormat(Qt::PlainText);
        rows->addWidget(caption);
        m_name = new FluentTextField(toQString(texts::kNameCaption),
                                     toQString(kit::DeviceId::computerName()));
        m_name->setText(toQString(m_draft->name().get()));
        HintSwitch::setHint(*m_name, hints::kName);
        connect(m_name, &QLineEdit::textEdited, this,
                [this](const QString& text) { m_draft->name().set(text.toStdString()); });
        rows->addWidget(m_name);
    } else if (index == 1) {
        addOptions({
            {texts::kSendShortcuts, hints::kSendShortcuts, &SettingsDraft::sendShortcuts},
            {texts::kShareClipboard, hints::kShareClipboard, &SettingsDraft::shareClipboard},
            {texts::kSmooth, hints::kSmooth, &SettingsDraft::smooth},
            {texts::kTypeCharacters, hints::kSendCharacters, &SettingsDraft::typeCharacters},
            {texts::kCommandSendsControl, hints::kCommandSendsControl,
             &SettingsDraft::commandSendsControl},
        });
        rows->addWidget(note(texts::kViewingNote));
    } else {
        addOptions({
            {texts::kShowTooltips, hints::kShowTooltips, &SettingsDraft::showTooltips},
            {texts::kTailscale, hints::kTailscale, &SettingsDraft::tailscale},
        });
        rows->addWidget(note(texts::kGeneralNote));
    }
    rows->addStretch(1);
    card->setContent(content);
    column->addWidget(card);
    column->addStretch(1);
    return pageWidget;
}

void SettingsView::accept()
{
    const SettingsDraft::Saved saved = m_draft->save(*m_store, kit::DeviceId::computerName());
    if (saved.showTooltipsChanged) {
        HintSwitch::shared().setEnabled(m_draft->showTooltips().get());
    }
    m_onDone(saved.change);
}

void SettingsView::cancel() { m_onDone(std::nullopt); }

}  // namespace app
