#include "app/Theme/AlertBox.hpp"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSpacerItem>

#include "app/Desktop/WindowModal.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/MainTexts.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// Qt's names for the parts of a message box.
const QString kHeadingName = QStringLiteral("qt_msgbox_label");
const QString kTextName = QStringLiteral("qt_msgbox_informativelabel");
const QString kIconName = QStringLiteral("qt_msgboxex_icon_label");

// The dialogs' own spacing (DialogLayout): 20 px at the sides, 18 above and
// below, 10 between the texts, 16 above the buttons.
constexpr int kSide = 20;
constexpr int kTop = 18;
constexpr int kBottom = 18;
constexpr int kBetween = 10;
constexpr int kAboveButtons = 16;
// Qt's column of the texts, beside the icon's.
constexpr int kTextColumn = 1;

}  // namespace

AlertBox::AlertBox(QWidget* parent, std::string_view heading, std::string_view text)
    : QMessageBox(parent)
{
    WindowModal::apply(*this);
    setIcon(QMessageBox::NoIcon);
    if (heading.empty()) {
        PeerText::setMessage(*this, text);
    } else {
        PeerText::setMessage(*this, heading, text);
    }
    applyLook();
    // Qt sizes the box to its texts' own width, as narrow as a short text:
    // the text column holds this much room. (A minimum width on the labels
    // would keep Qt from measuring a long line and wrapping it.)
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addItem(new QSpacerItem(kTextWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 0,
                      kTextColumn);
    }
}

FluentButton* AlertBox::addAnswer(std::string_view title, ButtonRole role)
{
    auto* button = new FluentButton(plainTitle(title));
    button->setMinWidth(kButtonWidth);
    addButton(button, role);
    return button;
}

FluentButton* AlertBox::addOk()
{
    FluentButton* ok = addAnswer(mainTexts::kOk, QMessageBox::AcceptRole);
    setDefaultButton(ok);
    return ok;
}

void AlertBox::showEvent(QShowEvent* event)
{
    // Qt builds its layout anew as texts are set; the look goes on last.
    applyLook();
    for (auto* button : findChildren<FluentButton*>()) {
        button->setAccent(button == defaultButton());
    }
    QMessageBox::showEvent(event);
    // Where Return acts: the default button, until the person moves on.
    if (QPushButton* answer = defaultButton()) {
        answer->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void AlertBox::applyLook()
{
    if (auto* icon = findChild<QLabel*>(kIconName)) {
        icon->hide();
    }
    const bool hasHeading = !informativeText().isEmpty();
    if (auto* heading = findChild<QLabel*>(kHeadingName)) {
        heading->setFont(Appearance::font(hasHeading ? theme::kSection : theme::kBody));
        heading->setIndent(0);
        heading->setContentsMargins(0, 0, 0, 0);
    }
    if (auto* label = findChild<QLabel*>(kTextName)) {
        label->setFont(Appearance::font(theme::kBody));
        label->setIndent(0);
        label->setContentsMargins(0, 0, 0, 0);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->setContentsMargins(kSide, kTop, kSide, kBottom);
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(kBetween);
    }
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        buttons->setContentsMargins(0, kAboveButtons - kBetween, 0, 0);
    }
}

}  // namespace app
