#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

class QLabel;

namespace app {

class DialogLayout;
class FluentButton;
class FluentCheckbox;
class FluentTextField;

// A sheet of the main window: a window-modal dialog 380 px wide laid out by
// DialogLayout, holding no model. It reports its result through the closure
// it was made with and never closes itself: the caller takes it down.
// Escape and the window manager's close button count as Cancel.
// Main thread only.
class Sheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kContentWidth = kWidth - 40;
    static constexpr int kFieldWidth = 320;
    static constexpr int kButtonWidth = 88;
    // Reports each edit of a field's text.
    using OnEdit = std::function<void(const std::string&)>;

    // Escape, the close button and Cancel: reports the cancel and leaves the
    // closing to the caller.
    void reject() override;

    FluentButton* cancelButton() const { return m_cancel; }
    FluentButton* defaultButton() const { return m_default; }

protected:
    explicit Sheet(QWidget* parent);
    DialogLayout* dialogLayout() const { return m_layout; }
    // A label of the column's width that wraps onto as many lines as needed.
    QLabel* addText(const std::string& text);
    // A text field 320 px wide that takes the focus when the sheet opens.
    FluentTextField* addField(const std::string& label, const std::string& placeholder,
                              const std::string& text, OnEdit onEdit);
    // Cancel and the default button at the right end of the button row.
    void addButtons(std::string_view cancelHint, const std::string& defaultTitle,
                    std::string_view defaultHint);
    virtual void cancel() = 0;

private:
    DialogLayout* m_layout;
    FluentButton* m_cancel = nullptr;
    FluentButton* m_default = nullptr;
};

// Asks for the password of a host a sign-in is connecting to, and whether
// the host should remember this computer.
class PasswordSheet final : public Sheet
{
    Q_OBJECT
public:
    using OnAnswer = std::function<void(std::optional<kit::PasswordAnswer>)>;

    PasswordSheet(kit::PasswordQuestion question, OnAnswer onAnswer, QWidget* parent = nullptr);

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
class AddressSheet final : public Sheet
{
    Q_OBJECT
public:
    // The address without blanks at either end, or nothing.
    using OnConnect = std::function<void(std::optional<std::string>)>;

    AddressSheet(const std::string& text, OnEdit onEdit, OnConnect onConnect,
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
class RenameSheet final : public Sheet
{
    Q_OBJECT
public:
    // The name as typed (an empty one included), or nothing.
    using OnRename = std::function<void(std::optional<std::string>)>;

    RenameSheet(const std::string& text, const std::string& ownName, OnEdit onEdit,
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
