#include "app/Theme/ComputerGlyph.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/ControlColors.hpp"

namespace app {
namespace {

// The monitor, in units of the square's side, centred in it: an outlined
// screen with rounded corners above a short neck and a foot. The symbol is
// drawn at 0.8 of the side, so it spans about 0.8 x 0.66 of the square.
QPainterPath monitor(const QRectF& frame)
{
    const qreal s = frame.width();
    const qreal line = 0.065 * s;
    const QPointF centre = frame.center();
    const QRectF screen(centre.x() - 0.4 * s, centre.y() - 0.33 * s, 0.8 * s, 0.52 * s);
    QPainterPath outer;
    outer.addRoundedRect(screen, 0.08 * s, 0.08 * s);
    QPainterPath inner;
    inner.addRoundedRect(screen.adjusted(line, line, -line, -line), 0.08 * s - line,
                         0.08 * s - line);
    QPainterPath path = outer.subtracted(inner);

    const qreal neckWidth = 0.12 * s;
    const QRectF neck(centre.x() - neckWidth / 2, screen.bottom(), neckWidth, 0.08 * s);
    const QRectF foot(centre.x() - 0.2 * s, neck.bottom(), 0.4 * s, line);
    QPainterPath stand;
    stand.addRect(neck);
    stand.addRoundedRect(foot, line / 2, line / 2);
    return path.united(stand);
}

// A filled push pin standing upright in a box of side `h` at the origin: a
// round-topped head, a collar wider than the head, and a needle.
QPainterPath pin(qreal h)
{
    QPainterPath path;
    const qreal headWidth = 0.44 * h;
    path.addRoundedRect(QRectF(-headWidth / 2, 0, headWidth, 0.42 * h), 0.12 * h, 0.12 * h);
    QPainterPath collar;
    collar.moveTo(-headWidth / 2, 0.38 * h);
    collar.lineTo(headWidth / 2, 0.38 * h);
    collar.lineTo(0.36 * h, 0.62 * h);
    collar.lineTo(-0.36 * h, 0.62 * h);
    collar.closeSubpath();
    QPainterPath needle;
    needle.addRoundedRect(QRectF(-0.035 * h, 0.6 * h, 0.07 * h, 0.4 * h), 0.035 * h, 0.035 * h);
    return path.united(collar).united(needle);
}

}  // namespace

ComputerGlyph::ComputerGlyph(int size, bool active, bool pinned, QWidget* parent)
    : QWidget(parent), m_size(size), m_active(active), m_pinned(pinned)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void ComputerGlyph::setActive(bool active)
{
    m_active = active;
    update();
}

void ComputerGlyph::setPinned(bool pinned)
{
    m_pinned = pinned;
    update();
}

QRect ComputerGlyph::frame() const
{
    const int reach = static_cast<int>(std::ceil(kPinReach * m_size));
    return {reach, reach, m_size, m_size};
}

QSize ComputerGlyph::sizeHint() const
{
    const int reach = static_cast<int>(std::ceil(kPinReach * m_size));
    return {m_size + 2 * reach, m_size + 2 * reach};
}

void ComputerGlyph::paint(QPainter& painter, const QRectF& frame, bool active, bool pinned)
{
    paint(painter, frame, Appearance::color(ControlColors::computerGlyph(active)), pinned);
}

void ComputerGlyph::paint(QPainter& painter, const QRectF& frame, const QColor& ink, bool pinned)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(monitor(frame));
    if (pinned) {
        // A pin 0.4 of the side high, its box in the top-right corner moved
        // out by 0.3 of the side, turned 45 degrees about its centre so its
        // needle points at the computer.
        const qreal s = frame.width();
        const qreal h = 0.4 * s;
        const QPointF centre(frame.right() - h / 2 + kPinReach * s,
                             frame.top() + h / 2 - kPinReach * s);
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(45);
        turn.translate(0, -h / 2);
        painter.drawPath(turn.map(pin(h)));
    }
    painter.restore();
}

void ComputerGlyph::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paint(painter, frame(), m_active, m_pinned);
}

}  // namespace app
