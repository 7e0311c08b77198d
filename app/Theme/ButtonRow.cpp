/*
 * A QLayout that keeps its own list of items and flows the visible ones left to right, starting a
 * new line whenever the next item would pass the right edge. arrange() does both the measuring for
 * heightForWidth and the placing for setGeometry, so the height reported for a width is the height
 * setGeometry then fills. sizeHint puts every visible item in a single line, and minimumSize is
 * the largest single item.
 */
#include "app/Theme/ButtonRow.hpp"

#include <QWidget>
#include <algorithm>

namespace app {

ButtonRow::ButtonRow() { setSpacing(kSpacing); }

// Only items still held are deleted here; an item removed by takeAt belongs to its caller.
ButtonRow::~ButtonRow()
{
    for (QLayoutItem* item : m_items) {
        delete item;
    }
}

void ButtonRow::addItem(QLayoutItem* item) { m_items.push_back(item); }

int ButtonRow::count() const { return static_cast<int>(m_items.size()); }

QLayoutItem* ButtonRow::itemAt(int index) const
{
    // Out of range gives nullptr, which is where Qt's walk over itemAt(0), itemAt(1), ... stops.
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ButtonRow::takeAt(int index)
{
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    // Erasing shifts later items down, so a caller emptying the layout can keep taking index 0.
    m_items.erase(m_items.begin() + index);
    return item;
}

// Nothing stretches: every button keeps the width arrange() gives it.
Qt::Orientations ButtonRow::expandingDirections() const { return {}; }

bool ButtonRow::hasHeightForWidth() const { return true; }

int ButtonRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ButtonRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // Spacing goes only between items, never before the first one.
        width += (width > 0 ? spacing() : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

QSize ButtonRow::minimumSize() const
{
    QSize smallest;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            smallest = smallest.expandedTo(item->minimumSize());
        }
    }
    return smallest.grownBy(contentsMargins());
}

void ButtonRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ButtonRow::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int end = area.x() + area.width();
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // The hint is clamped to the row's width, but never below the item's own minimum: a hint
        // of 300 in a 200 wide row with a minimum of 60 gives 200.
        const int width =
            std::max(item->minimumSize().width(), std::min(hint.width(), area.width()));
        // A line breaks only if it already holds an item, so an item wider than the row never
        // leaves an empty line above it. With a row 200 wide, spacing 8 and buttons 120 and 90
        // wide, the second would start at 128 and end at 218, past 200, so it moves down by the
        // first line's height plus 8.
        if (x > area.x() && x + width > end) {
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (place) {
            item->setGeometry(QRect(x, y, width, hint.height()));
        }
        x += width + spacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    // Gives the height measured from rect's top: the top margin is already inside y, so only the
    // bottom margin is added.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace app
