#include "app/Main/DeviceListHeader.hpp"

#include <QPainter>
#include <utility>

#include "app/Main/DeviceList.hpp"
#include "app/Main/DeviceRowDelegate.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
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
    if (model() == nullptr) {
        return;
    }
    const Palette palette = Appearance::paletteOf(*this);
    const QFont font = Appearance::font(theme::kBody);
    for (int section = 0; section < count(); ++section) {
        QRect cell(sectionViewportPosition(section), 0, sectionSize(section),
                   DeviceList::kHeaderHeight);
        // The Computer title stands over the names, beside the glyphs.
        if (section == DeviceTableModel::computer) {
            cell.setLeft(cell.left() + DeviceRowDelegate::kGlyphWidth);
        }
        DeviceRowDelegate::drawCell(painter, cell,
                                    model()->headerData(section, Qt::Horizontal).toString(), font,
                                    Appearance::color(palette.surfaceSecondaryText()));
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
