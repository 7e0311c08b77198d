/*
 * Builds three modal dialogs from ModalDialog's layout helpers. Each dialog passes its answer
 * once, through the callback it was given. accept passes what it read from the field, and cancel
 * passes std::nullopt. The password dialog's checks are done in dialogs::passwordConnect, which
 * also decides whether accept passes an answer or shows an error.
 */
#include "app/Main/Dialogs.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/Main/DialogRules.hpp"
#include "app/core/Main/MainHints.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {
namespace {

// Colours the label's text with the theme's error colour by changing its palette.
void paintErrorColour(QLabel& label)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Appearance::color(theme::kError));
    label.setPalette(palette);
}

}  // namespace

PasswordDialog::PasswordDialog(kit::PasswordQuestion question, OnAnswer onAnswer, QWidget* parent)
    : ModalDialog(parent), m_question(std::move(question)), m_onAnswer(std::move(onAnswer))
{
    // The same title is used for the window and for the heading inside it.
    setWindowTitle(toQString(mainTexts::passwordTitle(m_question)));
    auto* title = new SectionTitle(toQString(mainTexts::passwordTitle(m_question)));
    title->setFixedWidth(kContentWidth);
    title->setWordWrap(true);
    dialogLayout()->addContent(title);
    // A repeated question opens with the wrong-password line, in the error colour, above the host
    // line.
    if (m_question.wrongPassword) {
        paintErrorColour(*addText(std::string(mainTexts::kWrongPassword)));
    }
    QLabel* protectedLine = addText(mainTexts::isProtected(m_question.hostName));
    protectedLine->setFont(Appearance::font(theme::kBold));
    if (m_question.askAllowed) {
        addText(std::string(mainTexts::kAskAllowed));
    }
    m_field = new FluentTextField(toQString(mainTexts::kPasswordLabel), QString());
    m_field->setSecure(true);
    m_field->setFieldWidth(kFieldWidth);
    m_field->setInitiallyFocused(true);
    dialogLayout()->addContent(m_field);
    // An empty, hidden error line is made here so that accept has a place to put its message under
    // the field.
    m_error = addText({});
    paintErrorColour(*m_error);
    m_error->hide();
    m_remember = new FluentCheckbox(toQString(mainTexts::kRememberComputer));
    // Remembering the computer is on unless the user turns it off.
    m_remember->setChecked(true);
    HintSwitch::setHint(*m_remember, hints::dialogs::kRememberComputer);
    dialogLayout()->addContent(m_remember);
    addButtons(hints::dialogs::kPasswordCancel, std::string(mainTexts::kConnect),
               hints::dialogs::kPasswordConnect);
}

void PasswordDialog::accept()
{
    dialogs::PasswordOutcome outcome = dialogs::passwordConnect(
        m_question, m_field->text().toStdString(), m_remember->isChecked());
    // With no answer, the error is shown and m_onAnswer is not called, so the caller hears nothing
    // until a valid answer or a cancel.
    if (!outcome.answer) {
        m_error->setText(toQString(outcome.error));
        m_error->show();
        return;
    }
    m_onAnswer(std::move(outcome.answer));
}

void PasswordDialog::cancel() { m_onAnswer(std::nullopt); }

AddressDialog::AddressDialog(const std::string& text, OnEdit onEdit, OnConnect onConnect,
                             QWidget* parent)
    : ModalDialog(parent), m_onConnect(std::move(onConnect))
{
    setWindowTitle(toQString(mainTexts::kAddressTitle));
    dialogLayout()->addContent(new SectionTitle(toQString(mainTexts::kAddressTitle)));
    addText(std::string(mainTexts::kAddressText));
    m_field = addField(std::string(mainTexts::kAddressLabel),
                       std::string(mainTexts::kAddressPlaceholder), text, std::move(onEdit));
    addButtons(hints::dialogs::kAddressCancel, std::string(mainTexts::kConnect),
               hints::dialogs::kAddressConnect);
}

void AddressDialog::accept()
{
    // Passes whatever dialogs::addressToConnect makes of the field's text, which can be nothing.
    m_onConnect(dialogs::addressToConnect(m_field->text().toStdString()));
}

void AddressDialog::cancel() { m_onConnect(std::nullopt); }

RenameDialog::RenameDialog(const std::string& text, const std::string& ownName, OnEdit onEdit,
                           OnRename onRename, QWidget* parent)
    : ModalDialog(parent), m_onRename(std::move(onRename))
{
    setWindowTitle(toQString(mainTexts::kRenameTitle));
    dialogLayout()->addContent(new SectionTitle(toQString(mainTexts::kRenameTitle)));
    addText(std::string(mainTexts::kRenameText));
    // The computer's own name is the field's placeholder, and the hint below it is built from that
    // name as well.
    m_field = addField(std::string(mainTexts::kRenameLabel), ownName, text, std::move(onEdit));
    m_hint = addText(mainTexts::renameHint(ownName));
    m_hint->setFont(Appearance::font(theme::kSmall));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    addButtons(hints::dialogs::kRenameCancel, std::string(mainTexts::kRename),
               hints::dialogs::kRename);
}

// The name is passed as typed, even when it is empty.
void RenameDialog::accept() { m_onRename(m_field->text().toStdString()); }

void RenameDialog::cancel() { m_onRename(std::nullopt); }

}  // namespace app
