#pragma once

#include <cstdint>
#include <optional>

#include "kit/Input/ViewGeometry.hpp"

namespace kit {

// A pixel of the remote picture.
struct RemotePixel
{
    int x = 0;
    int y = 0;

    bool operator==(const RemotePixel&) const = default;
};

// The normalised 16-bit pointer coordinates of the pointer records.
struct WirePoint
{
    std::uint16_t nx = 0;
    std::uint16_t ny = 0;

    bool operator==(const WirePoint&) const = default;
};

// Where the remote picture is drawn in the view, and the picture's size in
// remote pixels: turns view points into remote pixels and pointer
// coordinates. Points may be anything a pointer event carries, including
// non-finite values; every result stays inside the picture.
struct PictureLayout
{
    ViewRect frame;
    int remoteWidth = 0;
    int remoteHeight = 0;

    // The picture scaled to fit `view`, keeping its aspect ratio, centred.
    static PictureLayout fit(int remoteWidth, int remoteHeight, ViewSize view);
    // The picture at one remote pixel per screen pixel, at the top left.
    static PictureLayout actualSize(int remoteWidth, int remoteHeight, double backingScale);

    // The remote pixel under `point`, or nothing outside the picture (its
    // right and bottom edges are outside).
    std::optional<RemotePixel> pixel(ViewPoint point) const;
    // The remote pixel under `point`, pulled into the picture from outside.
    RemotePixel clampedPixel(ViewPoint point) const;
    // The pointer coordinates of `point`, each pixel at its centre.
    WirePoint wire(ViewPoint point) const;
    // How many screen pixels one remote pixel takes across.
    double screenPixelsPerRemotePixel(double backingScale) const;

    bool operator==(const PictureLayout&) const = default;
};

}  // namespace kit
