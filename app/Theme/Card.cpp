/*
 * Draws a rounded panel in two layers. Card paints the surface fill along its outline, beneath its
 * children. A child Overlay covers the whole card above every other child widget; it paints the
 * area outside the rounded corners in the colour behind the card, then draws the border. The
 * overlay ignores the mouse and takes no focus, so the content beneath it stays usable. setContent
 * and childEvent raise the overlay again whenever a widget is added, and resizeEvent keeps it the
 * card's size.
 */
#include "app/Theme/Card.hpp"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

#include "app/Theme/Appearance.hpp"

namespace app {
namespace {

// The rounded outline of a card of this size.
QPainterPath outline(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

class Card::Overlay final : public QWidget
{
public:
    explicit Overlay(Card& card) : QWidget(&card), m_card(card)
    {
        // Clicks pass through the overlay to the content beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt does not clear the overlay before it paints, so only the corners and the border cover
        // the content.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole = rect();
        const qreal radius = m_card.radius();

        // What lies behind the card shows outside its corners.
        QPainterPath outside;
        outside.addRect(whole);
        outside = outside.subtracted(outline(whole, radius));
        const QWidget* behind = m_card.parentWidget();
        // A card without a parent falls back to its own palette's window colour.
        const QPalette& palette = behind != nullptr ? behind->palette() : m_card.palette();
        const QPalette::ColorRole role =
            behind != nullptr ? behind->backgroundRole() : QPalette::Window;
        painter.fillPath(outside, palette.color(role));

        QPen pen(Appearance::color(Appearance::paletteOf(m_card).line()), 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Pulling the rect in by half a pixel puts the 1 px pen on whole pixels inside the edge.
        // The radius shrinks by the same half so the line follows the fill's curve: radius 3 is
        // stroked at 2.5.
        painter.drawPath(outline(whole.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }

private:
    Card& m_card;
};

Card::Card(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The overlay is not added to the layout, so the layout never places it; resizeEvent sizes it
    // instead.
    m_overlay = new Overlay(*this);
}

void Card::setContent(QWidget* content)
{
    if (m_content != nullptr) {
        layout()->removeWidget(m_content);
        // The old content is deleted once control returns to the event loop, so a call made from
        // inside its own handler does not destroy it mid-call.
        m_content->deleteLater();
    }
    m_content = content;
    layout()->addWidget(content);
    // A widget that was already the card's child raises no ChildAdded event when it is added to
    // the layout, so the overlay is raised here as well.
    m_overlay->raise();
}

void Card::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(rect(), m_radius),
                     Appearance::color(Appearance::paletteOf(*this).surface()));
}

void Card::childEvent(QChildEvent* event)
{
    // Whatever is added later still lies under the overlay.
    if (event->added() && m_overlay != nullptr && event->child() != m_overlay &&
        event->child()->isWidgetType()) {
        // m_overlay is still null while the overlay itself is being made. Non-widget children,
        // such as the layout, are skipped.
        m_overlay->raise();
    }
    QWidget::childEvent(event);
}

void Card::resizeEvent(QResizeEvent* event)
{
    // Keeps the overlay covering the whole card at every size.
    m_overlay->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace app
