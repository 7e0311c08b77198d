/*
 * Painting helpers shared by the controls, and the rule that decides whether a change of focus
 * draws a focus mark. Each painting helper saves and restores the painter, so the caller's pen,
 * brush and render hints survive the call.
 */
#include "app/Theme/ControlPainting.hpp"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "app/Theme/Appearance.hpp"

namespace app {

void paintControlFrame(QPainter& painter, const QRectF& rect, qreal radius, const RGB& fill,
                       const std::optional<RGB>& border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::color(fill));
    painter.drawRoundedRect(rect, radius, radius);
    if (border) {
        QPen pen(Appearance::color(*border), 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px stroke inside rect on pixel centres. The radius
        // drops by 0.5 so the stroke stays parallel to the fill's edge.
        const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inside, radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const RGB& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Appearance::color(colour), 1.0));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = rect.adjusted(2.5, 2.5, -2.5, -2.5);
    // The radius shrinks by the 2 px inset but never below 1: radius 3 gives 1, and radius 0 also
    // gives 1.
    painter.drawRoundedRect(ring, std::max<qreal>(radius - 2, 1), std::max<qreal>(radius - 2, 1));
    painter.restore();
}

std::optional<bool> marksFocus(const QWidget& control, Qt::FocusReason reason)
{
    // Alt+F or Alt+H lend the focus to the menu bar, which gives it back
    // for MenuBarFocusReason when its menu closes or Escape leaves it.
    const bool inDialog = qobject_cast<const QDialog*>(control.window()) != nullptr;
    // For these reasons the result is nullopt, and the caller keeps whatever mark it already had.
    if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason ||
        (reason == Qt::ActiveWindowFocusReason && !inDialog)) {
        return std::nullopt;
    }
    // Every other reason gives true, including Tab, shortcuts, the program's own moves and a
    // dialog's window activation; a click gives false.
    return reason != Qt::MouseFocusReason;
}

}  // namespace app
