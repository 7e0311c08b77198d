#pragma once

#include <QCheckBox>
#include <QPainterPath>

#include "app/core/Theme/ControlColors.hpp"

namespace app {

// The on/off toggle of every window: a 20 px box with a drawn checkmark,
// 8 px, then the label, which wraps within the width it is offered. The row
// is at least 28 px high, the box centred on the label's height, and a click
// anywhere in the row toggles it (a disabled one ignores clicks). It stays a
// QCheckBox, so Space, mnemonics and accessibility work as usual; only the
// drawing and the hit area are its own. It marks the keyboard's focus as a
// button does: however it came (Tab, a page switch, the program), but from
// a click. Main thread only.
class FluentCheckbox : public QCheckBox
{
    Q_OBJECT

public:
    static constexpr int kBox = 20;
    static constexpr int kSpacing = 8;
    static constexpr int kMinHeight = 28;

    explicit FluentCheckbox(const QString& text, QWidget* parent = nullptr);

    // The colours it draws with now.
    CheckboxColors colors() const;
    ControlState state() const;

    // Where the box lies in the row.
    QRect boxRect() const;

    // The checkmark in a box of the given size: an open polyline through
    // (5.5, 10.5), (8.5, 13.5) and (14.5, 7) of a 20 x 20 box, scaled.
    static QPainterPath checkmark(const QRectF& box);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QRect labelRect() const;

    bool m_keyboardFocus = false;
};

}  // namespace app
