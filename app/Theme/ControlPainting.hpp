#pragma once

#include <QRectF>
#include <Qt>
#include <optional>

#include "app/core/Theme/RGB.hpp"

class QPainter;

namespace app {

// Drawing shared by the controls. Main thread only.

// A rounded rectangle filled with `fill` and, when given, stroked with a
// 1 px line lying inside its edge.
void paintControlFrame(QPainter& painter, const QRectF& rect, qreal radius, const RGB& fill,
                       const std::optional<RGB>& border);

// The keyboard-focus mark of a button or checkbox: a 1 px line 2 px inside
// the edge, in the control's text colour, so it shows on every fill.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const RGB& colour);

// Whether a focus change came from the keyboard (Tab, Backtab, a mnemonic),
// the only focus a control marks.
bool isKeyboardFocus(Qt::FocusReason reason);

// Whether a button, or an area the keyboard scrolls, that takes the focus for
// `reason` marks it: every focus but a click's, the program's own moves
// included. Nothing when the focus only comes back, from a menu or (outside
// a dialog, which marks its focus as it opens) with its window: the control
// keeps the mark it had.
std::optional<bool> marksFocus(Qt::FocusReason reason, bool inDialog);

}  // namespace app
