/*
 * Keeps a fractional pointer position inside the remote screen. It is moved by finger deltas
 * scaled to pixels and by a speed-based gain, and it gives the pixel under it and that pixel's
 * wire coordinates.
 */
#include "kit/Viewer/Touch/TrackpadPointer.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Messages/MouseCoordinates.hpp"

namespace kit {
namespace {

// Speed is measured over one frame when the owner has no duration.
constexpr double kFrameSeconds = 1.0 / 60.0;

// `value` kept within 0 and side - 1; `current` when it is not a number.
double within(double value, int side, double current)
{
    // A not-a-number result leaves the pointer where it was.
    if (std::isnan(value)) {
        return current;
    }
    return std::clamp(value, 0.0, static_cast<double>(side - 1));
}

}  // namespace

TrackpadPointer::TrackpadPointer(int width, int height)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1))
{
    m_x = m_width * 0.5;
    m_y = m_height * 0.5;
}

void TrackpadPointer::resize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == m_width && height == m_height) {
        return;
    }
    // Keeps the relative place: x 50 on width 100 becomes 100 on width 200.
    m_x = within(m_x / m_width * width, width, 0);
    m_y = within(m_y / m_height * height, height, 0);
    m_width = width;
    m_height = height;
}

double TrackpadPointer::gain(double speed)
{
    // Also catches a not-a-number speed, giving gain 1.
    if (!(speed > kSlowSpeed)) {
        return 1.0;
    }
    // Speed 960 gives (960 - 240) / 720 + 1 = 2; from 1680 on, the gain stays at 3.
    return std::min((speed - kSlowSpeed) / kSpeedPerGain + 1.0, kMaxGain);
}

void TrackpadPointer::move(double dx, double dy, double seconds, double pointsPerPixel)
{
    if (!(pointsPerPixel > 0)) {
        return;
    }
    // A duration of 0 or less counts as one frame of 1/60 s.
    const double speed = std::hypot(dx, dy) / (seconds > 0 ? seconds : kFrameSeconds);
    const double g = gain(speed);
    m_x = within(m_x + dx * g / pointsPerPixel, m_width, m_x);
    m_y = within(m_y + dy * g / pointsPerPixel, m_height, m_y);
}

void TrackpadPointer::set(double x, double y)
{
    m_x = within(x, m_width, m_x);
    m_y = within(y, m_height, m_y);
}

RemotePixel TrackpadPointer::pixel() const
{
    // Flooring keeps 99.7 on a width of 100 on pixel 99.
    return {static_cast<int>(std::floor(m_x)), static_cast<int>(std::floor(m_y))};
}

WirePoint TrackpadPointer::wire() const
{
    const RemotePixel p = pixel();
    return {MouseCoordinates::encode(p.x, m_width), MouseCoordinates::encode(p.y, m_height)};
}

}  // namespace kit
