#pragma once

#include <QComboBox>
#include <QString>
#include <optional>
#include <string_view>

class QActionGroup;
class QStyleOptionComboBox;

namespace app {

class PickerModel;

// A picker of the viewer toolbar: a combo box of fixed width, showing the
// actions of an exclusive group
// (ViewerActions::picker): one entry per action, the checked one current,
// off while the group is; choosing an entry triggers its action. An entry wider than the box is
// shown cut with "…" (Qt's own box would clip it mid-letter), and then the whole entry is its tool
// tip, shown whether hover hints are on or off; an entry that fits has the picker's hover hint as
// its tool tip. Where the toolbar lets Tab reach it, it marks its focus as
// the program's buttons do (the style's own mark, a tinted edge, was hard to
// find), and Return and Enter open its list as Space does, as a toolbar's
// pop-up does on the Linux desktops (a combo box leaves them to its window).
// The Return or Enter that chooses in the open list leaves it closed: on
// Wayland the press that chose reaches the picker again once the list has
// gone, and it opened the list anew. Main thread only.
class ToolbarPicker final : public QComboBox
{
    Q_OBJECT

public:
    ToolbarPicker(QActionGroup& group, int width, std::string_view hint, QWidget* parent = nullptr);

    // Follows the group: its actions when `refilled`, then its check and
    // whether it is on. The current entry changes only with the check.
    void follow(bool refilled);

    // The text the closed picker shows for its current entry.
    QString shownText() const;
    // Whether the current entry is cut to fit.
    bool cut() const { return shownText() != currentText(); }

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The open list's keys.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key press that chose in the list: its key and time.
    struct Press
    {
        int key = 0;
        quint64 timestamp = 0;
    };

    void updateTip();

    QActionGroup& m_group;
    const QString m_hint;
    PickerModel* m_model;
    // The press that chose in the list, until the event loop's next turn:
    // the picker takes it again at most within the same delivery.
    std::optional<Press> m_chose;
};

}  // namespace app
