#pragma once

class QFontMetrics;
class QString;

namespace app {

// The least width a one-line text cut at its end may be given, in
// `metrics`: room for its first letter and the ellipsis, so that a cut text
// still says what it begins with. A control caps it by its whole text's
// width, which may be less. The one rule of the controls that cut their
// text (ElidingButton, ElidingLabel).
int leastElidedWidth(const QFontMetrics& metrics, const QString& text);

}  // namespace app
