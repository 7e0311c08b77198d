#include "app/Theme/Elision.hpp"

#include <QChar>
#include <QFontMetrics>
#include <QString>
#include <cmath>

namespace app {

int leastElidedWidth(const QFontMetrics& metrics, const QString& text)
{
    // Rounded up, not to the nearest: Qt cuts a text to the exact width of
    // its letters, and at "S…" rounded down (21 pixels for 21.25, in the
    // 13-pixel DejaVu Sans) it kept only the ellipsis.
    return static_cast<int>(
        std::ceil(QFontMetricsF(metrics).horizontalAdvance(text.left(1) + QChar(u'\u2026'))));
}

}  // namespace app
