#pragma once

#include "kit/Input/PictureLayout.hpp"

namespace kit {

// A remote pointer moved like a trackpad's: finger movement moves it
// relative to where it is, faster movement further. Its position is in
// remote pixels with fractions, so that slow movement adds up, and always
// lies inside the remote screen. A plain value; its owner calls it from one
// thread.
class TrackpadPointer
{
public:
    // Finger speed (points a second) up to which movement is not
    // accelerated.
    static constexpr double kSlowSpeed = 240.0;
    // The speed above kSlowSpeed that adds one to the gain.
    static constexpr double kSpeedPerGain = 720.0;
    static constexpr double kMaxGain = 3.0;

    // A screen of `width` × `height` pixels (each at least 1), with the
    // pointer in its middle.
    TrackpadPointer(int width, int height);

    // The remote screen changed size: the pointer keeps its relative place.
    void resize(int width, int height);
    // Moves by a finger movement of (`dx`, `dy`) points made in `seconds`
    // (0: one display frame); `pointsPerPixel` is the view's scale. Nothing
    // unless that scale is above 0.
    void move(double dx, double dy, double seconds, double pointsPerPixel);
    // Puts the pointer at (`x`, `y`), pulled into the screen.
    void set(double x, double y);

    // The acceleration for a finger speed in points a second: 1 up to
    // kSlowSpeed, then rising to kMaxGain.
    static double gain(double speed);

    double x() const { return m_x; }
    double y() const { return m_y; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The pixel under the pointer.
    RemotePixel pixel() const;
    // The pointer coordinates of that pixel.
    WirePoint wire() const;

    bool operator==(const TrackpadPointer&) const = default;

private:
    double m_x = 0;
    double m_y = 0;
    int m_width = 1;
    int m_height = 1;
};

}  // namespace kit
