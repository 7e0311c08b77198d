/*
 * Clamps the layout's scale into the factor the cursor is drawn at.
 */
#include "kit/Input/CursorScale.hpp"

#include <algorithm>
#include <cmath>

namespace kit {

double CursorScale::factor(double screenPixelsPerRemotePixel)
{
    if (std::isnan(screenPixelsPerRemotePixel)) {
        return 1.0;
    }
    const double c = std::clamp(screenPixelsPerRemotePixel, 0.25, 1.0);
    // 0.95 snaps to 1.0, 2.0 clamps to 1.0, and 0.1 rises to 0.25.
    return c > 0.9 ? 1.0 : c;
}

}  // namespace kit
