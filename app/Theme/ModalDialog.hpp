#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

class QLabel;

namespace app {

class DialogLayout;
class FluentButton;
class FluentTextField;

// A dialog of the main window (the password, address, rename and settings
// dialogs): window-modal, 380 px wide, laid out by DialogLayout,
// holding no model. It reports its result through the closure
// it was made with and never closes itself: the caller takes it down.
// Escape and the window manager's close button count as Cancel.
// Main thread only.
class ModalDialog : public QDialog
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
    explicit ModalDialog(QWidget* parent);
    DialogLayout* dialogLayout() const { return m_layout; }
    // A label of the column's width that wraps onto as many lines as needed.
    QLabel* addText(const std::string& text);
    // A text field 320 px wide that takes the focus when the dialog opens.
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

}  // namespace app
