#include "app/Main/Dialogs.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "kit/Util/Hints.hpp"

#include "app/QtText.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/Main/DialogRules.hpp"

namespace app {
namespace {

void paintErrorColour(QLabel& label)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Appearance::color(theme::kError));
    label.setPalette(palette);
}

}  // namespace

Sheet::Sheet(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_layout = new DialogLayout(this);
    outer->addWidget(m_layout);
}

void Sheet::reject() { cancel(); }

QLabel* Sheet::addText(const std::string& text)
{
    auto* label = new QLabel(toQString(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(kContentWidth);
    m_layout->addContent(label);
    return label;
}

FluentTextField* Sheet::addField(const std::string& label, const std::string& placeholder,
                                 const std::string& text, OnEdit onEdit)
{
    auto* field = new FluentTextField(toQString(label), toQString(placeholder));
    field->setFieldWidth(kFieldWidth);
    field->setInitiallyFocused(true);
    field->setText(toQString(text));
    connect(field, &QLineEdit::textEdited, this,
            [onEdit = std::move(onEdit)](const QString& value) {
                if (onEdit) {
                    onEdit(value.toStdString());
                }
            });
    m_layout->addContent(field);
    return field;
}

void Sheet::addButtons(std::string_view cancelHint, const std::string& defaultTitle,
                       std::string_view defaultHint)
{
    m_cancel = new FluentButton(toQString(dialogs::kCancel));
    m_cancel->setMinWidth(kButtonWidth);
    HintSwitch::setHint(*m_cancel, cancelHint);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    m_default = new FluentButton(toQString(defaultTitle));
    m_default->setMinWidth(kButtonWidth);
    m_default->setAccent(true);
    HintSwitch::setHint(*m_default, defaultHint);
    connect(m_default, &QPushButton::clicked, this, [this] { accept(); });
    m_layout->addButton(m_cancel);
    m_layout->addButton(m_default, true);
}

PasswordSheet::PasswordSheet(kit::PasswordQuestion question, OnAnswer onAnswer, QWidget* parent)
    : Sheet(parent), m_question(std::move(question)), m_onAnswer(std::move(onAnswer))
{
    setWindowTitle(toQString(dialogs::passwordTitle(m_question)));
    auto* title = new SectionTitle(toQString(dialogs::passwordTitle(m_question)));
    title->setFixedWidth(kContentWidth);
    title->setWordWrap(true);
    dialogLayout()->addContent(title);
    if (m_question.wrongPassword) {
        paintErrorColour(*addText(std::string(dialogs::kWrongPassword)));
    }
    QLabel* protectedLine = addText(m_question.hostName + std::string(dialogs::kProtected));
    protectedLine->setFont(Appearance::font(theme::kBold));
    if (m_question.askAllowed) {
        addText(std::string(dialogs::kAskAllowed));
    }
    m_field = new FluentTextField(toQString(dialogs::kPasswordLabel), QString());
    m_field->setSecure(true);
    m_field->setFieldWidth(kFieldWidth);
    m_field->setInitiallyFocused(true);
    dialogLayout()->addContent(m_field);
    m_error = addText({});
    paintErrorColour(*m_error);
    m_error->hide();
    m_remember = new FluentCheckbox(toQString(dialogs::kRemember));
    m_remember->setChecked(true);
    HintSwitch::setHint(*m_remember, kit::hints::dialogs::kRememberComputer);
    dialogLayout()->addContent(m_remember);
    addButtons(kit::hints::dialogs::kPasswordCancel, std::string(dialogs::kConnect),
               kit::hints::dialogs::kPasswordConnect);
}

void PasswordSheet::accept()
{
    dialogs::PasswordOutcome outcome = dialogs::passwordConnect(
        m_question, m_field->text().toStdString(), m_remember->isChecked());
    if (!outcome.answer) {
        m_error->setText(toQString(outcome.error));
        m_error->show();
        return;
    }
    m_onAnswer(std::move(outcome.answer));
}

void PasswordSheet::cancel() { m_onAnswer(std::nullopt); }

AddressSheet::AddressSheet(const std::string& text, OnEdit onEdit, OnConnect onConnect,
                           QWidget* parent)
    : Sheet(parent), m_onConnect(std::move(onConnect))
{
    setWindowTitle(toQString(dialogs::kAddressTitle));
    dialogLayout()->addContent(new SectionTitle(toQString(dialogs::kAddressTitle)));
    addText(std::string(dialogs::kAddressText));
    m_field = addField(std::string(dialogs::kAddressLabel),
                       std::string(dialogs::kAddressPlaceholder), text, std::move(onEdit));
    addButtons(kit::hints::dialogs::kAddressCancel, std::string(dialogs::kConnect),
               kit::hints::dialogs::kAddressConnect);
}

void AddressSheet::accept()
{
    m_onConnect(dialogs::addressToConnect(m_field->text().toStdString()));
}

void AddressSheet::cancel() { m_onConnect(std::nullopt); }

RenameSheet::RenameSheet(const std::string& text, const std::string& ownName, OnEdit onEdit,
                         OnRename onRename, QWidget* parent)
    : Sheet(parent), m_onRename(std::move(onRename))
{
    setWindowTitle(toQString(dialogs::kRenameTitle));
    dialogLayout()->addContent(new SectionTitle(toQString(dialogs::kRenameTitle)));
    addText(std::string(dialogs::kRenameText));
    m_field = addField(std::string(dialogs::kRenameLabel), ownName, text, std::move(onEdit));
    m_hint = addText(dialogs::renameHint(ownName));
    m_hint->setFont(Appearance::font(theme::kSmall));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    addButtons(kit::hints::dialogs::kRenameCancel, std::string(dialogs::kRename),
               kit::hints::dialogs::kRename);
}

void RenameSheet::accept() { m_onRename(m_field->text().toStdString()); }

void RenameSheet::cancel() { m_onRename(std::nullopt); }

}  // namespace app
