#pragma once

#include <QRectF>
#include <Qt>
#include <optional>

#include "app/core/Theme/RGB.hpp"

class QPainter;
class QWidget;

namespace app {

// Drawing shared by the controls. Main thread only.

// A rounded rectangle filled with `fill` and, when given, stroked with a
// 1 px line lying inside its edge.
void paintControlFrame(QPainter& painter, const QRectF& rect, qreal radius, const RGB& fill,
                       const std::optional<RGB>& border);

// The keyboard-focus mark of a button or checkbox: a 1 px line 2 px inside
// the edge, in the control's text colour, so it shows on every fill.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const RGB& colour);

// Whether `control` (a button, a link, a list, an area the keyboard
// scrolls), taking the focus for `reason`, marks it: every focus but a
// click's, the program's own moves included. Nothing when the focus only
// comes back, from the menu bar, from a menu or (outside a dialog, which
// marks its focus as it opens) with its window: the control keeps the mark
// it had, or its lack of one. The one rule of every control that marks its
// focus.
std::optional<bool> marksFocus(const QWidget& control, Qt::FocusReason reason);

}  // namespace app
