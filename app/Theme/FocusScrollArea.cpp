#include "app/Theme/FocusScrollArea.hpp"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"

namespace app {
namespace {

constexpr qreal kRadius = 3;
// How far the ring's widget reaches past the area: the ring lies inside it,
// so it runs a pixel and a half outside the area's edges.
constexpr int kOutside = 4;

}  // namespace

// The mark, around the area: the widget inside paints over the area's own
// pixels, and a ring over them would cross its text, so the ring lies on a
// widget of its own beside the area, a little larger than it, that lets the
// pointer through.
class FocusScrollArea::Ring final : public QWidget
{
public:
    explicit Ring(FocusScrollArea& area) : m_area(&area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Lies around the area, in its parent, shown while it shows.
    void follow()
    {
        QWidget* parent = m_area != nullptr ? m_area->parentWidget() : nullptr;
        if (parent != parentWidget()) {
            setParent(parent);
        }
        if (parent == nullptr) {
            return;
        }
        setGeometry(m_area->geometry().adjusted(-kOutside, -kOutside, kOutside, kOutside));
        setVisible(m_area->isVisible());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (m_area != nullptr && m_area->marked()) {
            QPainter painter(this);
            paintFocusRing(painter, rect(), kRadius, Appearance::paletteOf(*this).text());
        }
    }

private:
    QPointer<FocusScrollArea> m_area;
};

FocusScrollArea::FocusScrollArea(QWidget* parent) : QScrollArea(parent), m_ring(new Ring(*this))
{
    setFocusPolicy(Qt::StrongFocus);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* /*old*/, QWidget* now) { focusMoved(now); });
    m_ring->follow();
}

FocusScrollArea::~FocusScrollArea() { delete m_ring.data(); }

bool FocusScrollArea::event(QEvent* event)
{
    const bool handled = QScrollArea::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            if (m_ring != nullptr) {
                m_ring->follow();
            }
            break;
        default:
            break;
    }
    return handled;
}

void FocusScrollArea::focusInEvent(QFocusEvent* event)
{
    if (const auto marks =
            marksFocus(event->reason(), qobject_cast<const QDialog*>(window()) != nullptr)) {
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
