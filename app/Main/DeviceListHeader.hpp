#pragma once

#include <QHeaderView>
#include <QWidget>
#include <functional>

namespace app {

// The column titles over the computer list's rows (DeviceList): as wide as
// the rows' viewport, the card's surface with the separator line under it.
// Its sections are the view's columns, which DeviceList sizes; it draws each
// column's title (the model's header data) in its section, as the rows draw
// their cells, cut with an ellipsis in a narrow list and then whole as a
// tool tip, and calls `resized` whenever its width changes, so the list
// can size the sections again. Main thread only.
class DeviceListHeader final : public QHeaderView
{
public:
    // The titles' height, above the separator line.
    static constexpr int kHeight = 26;

    explicit DeviceListHeader(std::function<void()> resized);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Where the title of `section` is drawn.
    QRect titleCell(int section) const;

    std::function<void()> m_resized;
};

// The header's ground over the vertical scroll bar, so that the bar starts
// under the header, as the rows do.
class DeviceListCorner final : public QWidget
{
public:
    DeviceListCorner();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
