#include "app/Main/DeviceListHeader.hpp"

#include <QPainter>
#include <utility>

#include "app/Main/DeviceList.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// The header's look: the card's surface with the separator line under it.
void paintHeaderGround(QPainter& painter, const QWidget& widget)
{
    const Palette palette = Appearance::paletteOf(widget);
    painter.fillRect(widget.rect(), Appearance::color(palette.surface()));
    painter.fillRect(QRect(0, DeviceList::kHeaderHeight, widget.width(), 1),
                     Appearance::color(palette.line()));
}

}  // namespace

DeviceListHeader::DeviceListHeader(std::function<void()> resized)
    : QHeaderView(Qt::Horizontal), m_resized(std::move(resized))
{
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(0);
}

QSize DeviceListHeader::sizeHint() const
{
    return {QHeaderView::sizeHint().width(), DeviceList::kHeaderHeight + 1};
}

void DeviceListHeader::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    paintHeaderGround(painter, *this);
    const Palette palette = Appearance::paletteOf(*this);
    const auto widths = DeviceList::columnWidths(width());
    const QFont font = Appearance::font(theme::kBody);
    double left = DeviceList::kGlyphWidth;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        DeviceList::drawCell(painter, QRectF(left, 0, widths[i], DeviceList::kHeaderHeight),
                             toQString(DeviceTableModel::kTitles[i]), font,
                             Appearance::color(palette.surfaceSecondaryText()));
        left += widths[i];
    }
}

void DeviceListHeader::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    if (m_resized) {
        m_resized();
    }
}

DeviceListCorner::DeviceListCorner() { setFixedHeight(DeviceList::kHeaderHeight + 1); }

void DeviceListCorner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintHeaderGround(painter, *this);
}

}  // namespace app
