#pragma once

#include <QLayout>
#include <vector>

namespace app {

// A row of buttons, as the main window's: side by side from the leading
// edge at their own widths, spacing() apart (kSpacing unless set), as long
// as the row has room for them; in a narrower window the row goes on in a
// line under itself, and a button wider than the whole row takes the row's width
// (an ElidingButton then cuts its title). So the row is as it always was
// wherever it fits, and in a narrow tile every button still stands whole
// inside it. Hidden buttons take no room. Its height follows its width.
// Main thread only.
class ButtonRow final : public QLayout
{
public:
    static constexpr int kSpacing = 8;

    ButtonRow();
    ~ButtonRow() override;
    ButtonRow(const ButtonRow&) = delete;
    ButtonRow& operator=(const ButtonRow&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // All the buttons in one line.
    QSize sizeHint() const override;
    // The widest button at its smallest, on its own line.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the buttons in `rect` line by line (only measures without
    // `place`); gives the height they take, margins included.
    int arrange(const QRect& rect, bool place) const;

    // Owned.
    std::vector<QLayoutItem*> m_items;
};

}  // namespace app
