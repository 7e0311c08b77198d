#pragma once

#include <QWidget>

namespace app {

// A rounded, bordered panel around one content widget: the content on the
// palette's surface colour, cut along the rounded corners, a 1 px border in
// the palette's line colour drawn over it. No padding (the content pads
// itself) and no shadow. Main thread only.
//
// Child widgets paint themselves, so the cut is made by an overlay above the
// content that paints the outside of the corners in the colour behind the
// card, then the border.
class Card : public QWidget
{
    Q_OBJECT

public:
    explicit Card(qreal radius = 3, QWidget* parent = nullptr);

    qreal radius() const { return m_radius; }

    // The card takes the widget as its content, filling it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;

    const qreal m_radius;
    QWidget* m_content = nullptr;
    Overlay* m_overlay = nullptr;
};

}  // namespace app
