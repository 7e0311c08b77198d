/*
 * Builds the frame every main-window dialog shares: a window-modal QDialog whose margin-less outer
 * layout holds one DialogLayout, to which subclasses add texts, fields and the button row. Escape
 * and the close button go through reject(), and Cancel calls cancel() directly; either way the
 * subclass's cancel() is reached. The default button calls accept().
 */
#include "app/Theme/ModalDialog.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/Desktop/WindowModal.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent)
{
    WindowModal::apply(*this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The dialog takes exactly the size its layout asks for, so it cannot be resized, and it grows
    // or shrinks as content is added.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_layout = new DialogLayout(this);
    outer->addWidget(m_layout);
}

// QDialog::reject is not called, so the dialog stays open until its caller takes it down.
void ModalDialog::reject() { cancel(); }

QLabel* ModalDialog::addText(const std::string& text)
{
    auto* label = new QLabel;
    PeerText::setLabel(*label, text);
    label->setWordWrap(true);
    label->setFixedWidth(kContentWidth);
    m_layout->addContent(label);
    return label;
}

FluentTextField* ModalDialog::addField(const std::string& label, const std::string& placeholder,
                                       const std::string& text, OnEdit onEdit)
{
    auto* field = new FluentTextField(toQString(label), toQString(placeholder));
    field->setFieldWidth(kFieldWidth);
    field->setInitiallyFocused(true);
    field->setText(toQString(text));
    // The closure is moved into the slot; an empty OnEdit is checked at each edit, so edits are
    // then ignored.
    connect(field, &QLineEdit::textEdited, this,
            [onEdit = std::move(onEdit)](const QString& value) {
                if (onEdit) {
                    onEdit(value.toStdString());
                }
            });
    m_layout->addContent(field);
    return field;
}

void ModalDialog::addButtons(std::string_view cancelHint, const std::string& defaultTitle,
                             std::string_view defaultHint)
{
    m_cancel = new FluentButton(toQString(mainTexts::kCancel));
    m_cancel->setMinWidth(kButtonWidth);
    HintSwitch::setHint(*m_cancel, cancelHint);
    // Cancel skips reject() and reaches cancel() directly.
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    m_default = new FluentButton(toQString(defaultTitle));
    m_default->setMinWidth(kButtonWidth);
    m_default->setAccent(true);
    HintSwitch::setHint(*m_default, defaultHint);
    connect(m_default, &QPushButton::clicked, this, [this] { accept(); });
    m_layout->addButton(m_cancel);
    m_layout->addButton(m_default, true);
}

}  // namespace app
