#pragma once

namespace kit {

// Points, sizes and rectangles in the view's points: x grows to the right and
// y downwards, as in the remote picture.
struct ViewPoint
{
    double x = 0;
    double y = 0;

    bool operator==(const ViewPoint&) const = default;
};

struct ViewSize
{
    double width = 0;
    double height = 0;

    bool operator==(const ViewSize&) const = default;
};

struct ViewRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    bool operator==(const ViewRect&) const = default;
};

}  // namespace kit
