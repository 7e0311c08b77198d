#include "app/Theme/FocusScrollArea.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"

namespace app {
namespace {

constexpr qreal kRadius = 3;

}  // namespace

// The mark, around the area: the widget inside paints over the area's own
// pixels, and a ring over them would cross its text, so the ring lies on Qt's
// focus frame, which lies a little outside the area in its parent, follows
// it and lets the pointer through. It draws the controls' ring at its outer
// edge, while the area shows its mark.
class FocusScrollArea::Ring final : public QFocusFrame
{
public:
    explicit Ring(FocusScrollArea& area) : QFocusFrame(&area), m_area(area) {}

    // Qt's frame follows an area that has a parent; it is told once it has.
    void follow() { setWidget(m_area.parentWidget() != nullptr ? &m_area : nullptr); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (m_area.marked()) {
            QPainter painter(this);
            // The ring lies 2 px inside what it is given.
            paintFocusRing(painter, QRectF(rect()).adjusted(-2, -2, 2, 2), kRadius,
                           Appearance::paletteOf(*this).text());
        }
    }

private:
    FocusScrollArea& m_area;
};

FocusScrollArea::FocusScrollArea(QWidget* parent) : QScrollArea(parent), m_ring(new Ring(*this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_ring->follow();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* /*old*/, QWidget* now) { focusMoved(now); });
}

FocusScrollArea::~FocusScrollArea()
{
    // Qt moves the focus out of the area only as its QWidget part goes, when
    // this part is gone already: the area hears no more of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete m_ring.data();
}

bool FocusScrollArea::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && m_ring != nullptr) {
        m_ring->follow();
    }
    return QScrollArea::event(event);
}

void FocusScrollArea::focusInEvent(QFocusEvent* event)
{
    if (const auto marks = marksFocus(*this, event->reason())) {
        m_keyboardFocus = *marks;
    }
    QScrollArea::focusInEvent(event);
    if (m_ring != nullptr) {
        m_ring->update();
    }
}

void FocusScrollArea::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    if (m_ring != nullptr) {
        m_ring->update();
    }
}

void FocusScrollArea::keyPressEvent(QKeyEvent* event)
{
    // Qt's scroll area takes the arrows and the page keys; Home and End go
    // to the top and the end, as in a page a person reads.
    const bool home = event->key() == Qt::Key_Home;
    if ((home || event->key() == Qt::Key_End) &&
        (event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(home ? bar->minimum() : bar->maximum());
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void FocusScrollArea::focusMoved(QWidget* now)
{
    if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now)) {
        ensureWidgetVisible(now);
    }
}

}  // namespace app
