#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

#include "app/Theme/ModalDialog.hpp"

class QLabel;

namespace app {

class FluentCheckbox;
class FluentTextField;

// Asks for the password of a host a sign-in is connecting to, and whether
// the host should remember this computer.
class PasswordDialog final : public ModalDialog
{
    Q_OBJECT
public:
    using OnAnswer = std::function<void(std::optional<kit::PasswordAnswer>)>;

    PasswordDialog(kit::PasswordQuestion question, OnAnswer onAnswer, QWidget* parent = nullptr);

    FluentTextField* field() const { return m_field; }
    FluentCheckbox* rememberBox() const { return m_remember; }
    // The error under the field; hidden while there is none.
    QLabel* errorLabel() const { return m_error; }
    const kit::PasswordQuestion& question() const { return m_question; }

    void accept() override;

protected:
    void cancel() override;

private:
    const kit::PasswordQuestion m_question;
    const OnAnswer m_onAnswer;
    FluentTextField* m_field;
    QLabel* m_error;
    FluentCheckbox* m_remember;
};

// Asks for the address or name of a computer to connect to.
class AddressDialog final : public ModalDialog
{
    Q_OBJECT
public:
    // The address without blanks at either end, or nothing.
    using OnConnect = std::function<void(std::optional<std::string>)>;

    AddressDialog(const std::string& text, OnEdit onEdit, OnConnect onConnect,
                  QWidget* parent = nullptr);

    FluentTextField* field() const { return m_field; }

    void accept() override;

protected:
    void cancel() override;

private:
    const OnConnect m_onConnect;
    FluentTextField* m_field;
};

// Asks for the name under which a computer shows in the list.
class RenameDialog final : public ModalDialog
{
    Q_OBJECT
public:
    // The name as typed (an empty one included), or nothing.
    using OnRename = std::function<void(std::optional<std::string>)>;

    RenameDialog(const std::string& text, const std::string& ownName, OnEdit onEdit,
                 OnRename onRename, QWidget* parent = nullptr);

    FluentTextField* field() const { return m_field; }
    QLabel* hintLine() const { return m_hint; }

    void accept() override;

protected:
    void cancel() override;

private:
    const OnRename m_onRename;
    FluentTextField* m_field;
    QLabel* m_hint;
};

}  // namespace app
