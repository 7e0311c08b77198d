#include "app/Theme/FocusScrollArea.hpp"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QPainter>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"

namespace app {
namespace {

constexpr qreal kRadius = 3;

}  // namespace

// The mark, over what the area shows: the widget inside paints over the
// area's own viewport, so the ring lies on a layer of its own above it.
class FocusScrollArea::Ring final : public QWidget
{
public:
    explicit Ring(FocusScrollArea& area) : QWidget(&area), m_area(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (m_area.marked()) {
            QPainter painter(this);
            paintFocusRing(painter, rect(), kRadius, Appearance::paletteOf(*this).text());
        }
    }

private:
    FocusScrollArea& m_area;
};

FocusScrollArea::FocusScrollArea(QWidget* parent) : QScrollArea(parent), m_ring(new Ring(*this))
{
    setFocusPolicy(Qt::StrongFocus);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* /*old*/, QWidget* now) { focusMoved(now); });
    placeRing();
}

FocusScrollArea::~FocusScrollArea() = default;

void FocusScrollArea::focusInEvent(QFocusEvent* event)
{
    if (const auto marks =
            marksFocus(event->reason(), qobject_cast<const QDialog*>(window()) != nullptr)) {
        m_keyboardFocus = *marks;
    }
    QScrollArea::focusInEvent(event);
    m_ring->update();
}

void FocusScrollArea::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    m_ring->update();
}

void FocusScrollArea::focusMoved(QWidget* now)
{
    if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now)) {
        ensureWidgetVisible(now);
    }
}

void FocusScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeRing();
}

bool FocusScrollArea::viewportEvent(QEvent* event)
{
    // The viewport moves and resizes with the scroll bar's coming and going.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        placeRing();
    }
    return QScrollArea::viewportEvent(event);
}

void FocusScrollArea::placeRing()
{
    m_ring->setGeometry(viewport()->geometry());
    m_ring->raise();
}

}  // namespace app
