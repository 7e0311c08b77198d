#pragma once

namespace kit {

// The factor the remote cursor image is drawn at: never larger than its own
// pixels, never below a quarter of them, and at full size whenever the
// picture is shown at more than 90 %.
struct CursorScale
{
    CursorScale() = delete;

    // `screenPixelsPerRemotePixel` of the current layout; a value that is
    // not a number draws the cursor at its own size.
    static double factor(double screenPixelsPerRemotePixel);
};

}  // namespace kit
