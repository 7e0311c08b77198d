#pragma once

#include <QMessageBox>
#include <string_view>

class QShowEvent;

namespace app {

class FluentButton;

// The program's alert or question: a heading in the section font (none when
// empty), the text under it, and the program's own buttons, the default one
// accented. Both texts are plain text, as a peer's words or a file name must
// be, with their line breaks as the caller gives them (a blank line only
// where the text has one); there is no icon.
// The texts wrap in a column at least kTextWidth wide, so a short message is
// as readable as a long one (Qt widens the column for long lines). The
// window's title is the caller's (left unset, the program's name).
//
// The default button has the keyboard focus when the box opens, so Return
// alone answers it; once the person moves the focus (Tab, the arrows),
// Return answers the focused button, whose focus mark shows in either look
// (FluentButton). Escape answers the escape button.
//
// It stays a QMessageBox: default and escape buttons, clickedButton(),
// button roles and accessibility work as usual; with no heading the text is
// the box's text(), otherwise its informativeText(). Main thread only.
class AlertBox final : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int kTextWidth = 340;
    static constexpr int kButtonWidth = 88;

    AlertBox(QWidget* parent, std::string_view heading, std::string_view text);

    // A button of the program's look titled `title` as it stands (an '&'
    // stays one), with `role`.
    FluentButton* addAnswer(std::string_view title, ButtonRole role);
    // "OK", the default button.
    FluentButton* addOk();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyLook();
};

}  // namespace app
