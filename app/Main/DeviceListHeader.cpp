/*
 * Draws the device list's header as a fixed strip of column titles: sections that cannot be
 * clicked, moved or resized by the user, whose widths the owner sets through the resize callback.
 * Titles are painted by the row delegate's cell drawing over the card's surface, with a one-pixel
 * line under them, and a title cut to its column shows whole as a tool tip. The corner widget
 * paints the same ground beside the header, above the scroll bar.
 */
#include "app/Main/DeviceListHeader.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <utility>

#include "app/Main/DeviceRowDelegate.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// The header's look: the card's surface with the separator line under it.
void paintHeaderGround(QPainter& painter, const QWidget& widget)
{
    const Palette palette = Appearance::paletteOf(widget);
    painter.fillRect(widget.rect(), Appearance::color(palette.surface()));
    // The line sits just below the titles, at y = kHeight, in the extra pixel that sizeHint and
    // the corner add.
    painter.fillRect(QRect(0, DeviceListHeader::kHeight, widget.width(), 1),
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
    // Fixed sections with no least size let the list set any width down to zero.
    setMinimumSectionSize(0);
    // A cut title's whole text is a status text, not a hover hint.
    HintSwitch::setPreview(*this, true);
}

QRect DeviceListHeader::titleCell(int section) const
{
    // The cell is kHeight tall, so the separator line stays outside it.
    QRect cell(sectionViewportPosition(section), 0, sectionSize(section), kHeight);
    // The Computer title stands over the names, beside the glyphs.
    if (section == DeviceTableModel::computer) {
        cell.setLeft(cell.left() + DeviceRowDelegate::kGlyphWidth);
    }
    return cell;
}

bool DeviceListHeader::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || model() == nullptr) {
        return QHeaderView::viewportEvent(event);
    }
    // A title cut to its column's width shows whole as a tool tip.
    const auto* help = static_cast<QHelpEvent*>(event);
    // This is -1 when the pointer is past every section, which leaves the title empty.
    const int section = logicalIndexAt(help->pos());
    const QString title =
        section < 0 ? QString() : model()->headerData(section, Qt::Horizontal).toString();
    if (!title.isEmpty() &&
        DeviceRowDelegate::cut(titleCell(section), title, Appearance::font(theme::kBody))) {
        // The rectangle hides the tip once the pointer leaves that title.
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(title), viewport(),
                           titleCell(section));
    } else {
        QToolTip::hideText();
    }
    // Consuming the event keeps Qt's own header tool tip from showing.
    return true;
}

QSize DeviceListHeader::sizeHint() const { return {QHeaderView::sizeHint().width(), kHeight + 1}; }

void DeviceListHeader::paintEvent(QPaintEvent* /*event*/)
{
    // Everything is painted here, without calling QHeaderView::paintEvent.
    QPainter painter(viewport());
    paintHeaderGround(painter, *this);
    if (model() == nullptr) {
        return;
    }
    const Palette palette = Appearance::paletteOf(*this);
    const QFont font = Appearance::font(theme::kBody);
    for (int section = 0; section < count(); ++section) {
        DeviceRowDelegate::drawCell(painter, titleCell(section),
                                    model()->headerData(section, Qt::Horizontal).toString(), font,
                                    Appearance::color(palette.surfaceSecondaryText()));
    }
}

void DeviceListHeader::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    // The callback may be empty.
    if (m_resized) {
        m_resized();
    }
}

DeviceListCorner::DeviceListCorner() { setFixedHeight(DeviceListHeader::kHeight + 1); }

void DeviceListCorner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintHeaderGround(painter, *this);
}

}  // namespace app
