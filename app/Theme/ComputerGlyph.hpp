#pragma once

#include <QWidget>

class QPainter;

namespace app {

// The small computer icon at the start of a row of the computer list: a
// monitor on a stand, blue when its computer is active and grey otherwise,
// with a pin at 45 degrees over its top-right corner when the computer is
// pinned. Drawn with painter paths, so it is sharp at every size and scale.
//
// The pin reaches 0.3 x size beyond the square to the right and above it.
// A list paints the glyph with paint() into its own rows, where the pin may
// overlap the row's padding; the widget form keeps that room inside itself
// on every side, so the computer stays centred on what is beside it (the
// widget is 1.6 x size square). Main thread only.
class ComputerGlyph final : public QWidget
{
    Q_OBJECT

public:
    // How far the pin reaches beyond the square, as a fraction of its side.
    static constexpr qreal kPinReach = 0.3;

    ComputerGlyph(int size, bool active, bool pinned, QWidget* parent = nullptr);

    void setActive(bool active);
    void setPinned(bool pinned);
    bool active() const { return m_active; }
    bool pinned() const { return m_pinned; }

    // The square the computer is drawn in.
    QRect frame() const;

    QSize sizeHint() const override;

    // Draws the glyph for a size x size square at `frame`.
    static void paint(QPainter& painter, const QRectF& frame, bool active, bool pinned);
    // The same in `ink`, for a glyph on a background of another colour (a
    // selected row).
    static void paint(QPainter& painter, const QRectF& frame, const QColor& ink, bool pinned);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int m_size;
    bool m_active;
    bool m_pinned;
};

}  // namespace app
