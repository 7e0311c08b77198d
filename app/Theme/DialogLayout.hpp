#pragma once

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace app {

// The layout every dialog shares: a column of content (items 10 px apart,
// 18 px from the top, 20 px from the sides) above a row of buttons pushed to
// the right end (8 px apart, 16 px below the content, 18 px above the
// bottom), on the window background of the current appearance, at least
// 340 px wide. The last button added stands at the right; in every dialog
// that is the default one.
//
// Every button added here has auto-default off, so the one added as default
// stays the dialog's default: Return fires it once, from a field or
// wherever no button has the focus. A focused button of the program's look
// answers Return itself (FluentButton). Main thread only.
class DialogLayout final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinWidth = 340;

    explicit DialogLayout(QWidget* parent = nullptr);

    void addContent(QWidget* item);
    QVBoxLayout* contentLayout() const { return m_content; }

    // Adds a button at the end of the row; `isDefault` makes it the one
    // Return presses.
    void addButton(QPushButton* button, bool isDefault = false);

private:
    QVBoxLayout* m_content;
    QHBoxLayout* m_buttons;
};

}  // namespace app
