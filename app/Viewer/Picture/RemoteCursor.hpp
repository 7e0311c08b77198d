#pragma once

#include <QCursor>
#include <optional>
#include <tuple>

#include "kit/Messages/CursorShape.hpp"

namespace app {

// The cursor a view shows for the remote pointer's shape, drawn at the
// picture's scale. It is built again only when the shape, the factor (by more
// than a hundredth) or the screen's scale changed, since decoding and scaling
// the shape's PNG is far too slow to repeat for every frame. Main thread only.
class RemoteCursor
{
public:
    const QCursor& cursor() const { return m_cursor; }

    // Brings the cursor up to date for `shape` drawn at `factor` on a screen
    // of `scale`; true when it changed.
    bool update(kit::CursorShape::Shape shape, double factor, double scale);

    // The cursor for a remote pointer shape drawn at `factor` on a screen of
    // `scale`. An image that is not a PNG of at most 256 x 256 pixels (its
    // header is read before anything is decoded) or does not decode shows
    // the arrow.
    static QCursor make(const kit::CursorShape::Shape& shape, double factor, double scale);

private:
    using Key = std::tuple<kit::CursorShape::Shape, double, double>;

    QCursor m_cursor{Qt::ArrowCursor};
    std::optional<Key> m_key;
};

}  // namespace app
