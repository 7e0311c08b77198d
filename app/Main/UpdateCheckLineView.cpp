/*
 * Shows an UpdateCheckLine's state as a status label above a TextLink. The model calls refresh()
 * whenever its state changes, and refresh() hides whichever of the two has no value. A press on
 * the link goes to the model's pressed(). A hide that the program makes stops the check.
 */
#include "app/Main/UpdateCheckLineView.hpp"

#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/Main/TextLink.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

// Members are built in declaration order (m_status, m_link, then m_line), so both widgets already
// exist before the model could call refresh().
UpdateCheckLineView::UpdateCheckLineView(UpdateCheckLine::StartCheck start,
                                         std::function<void()> openPage, const std::string& page,
                                         QWidget* parent)
    : QWidget(parent),
      m_status(new QLabel(this)),
      m_link(new TextLink(QString(), toQString(page), this)),
      m_line(std::move(start), std::move(openPage), [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(Appearance::font(theme::kSmall));
    m_status->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_status);
    column->addWidget(m_link, 0, Qt::AlignLeft);
    // The link only reports the press; the model decides whether that opens the page or does
    // something else.
    connect(m_link, &QPushButton::clicked, this, [this] { m_line.pressed(); });
    // The first refresh shows the model's initial state, because no change has called back yet.
    refresh();
}

void UpdateCheckLineView::hideEvent(QHideEvent* event)
{
    // Minimising hides a window only for a while.
    if (!event->spontaneous()) {
        // Spontaneous hides come from the window system. Only a hide the program makes, such as
        // its window closing, ends the check.
        m_line.stop();
    }
    QWidget::hideEvent(event);
}

void UpdateCheckLineView::refresh()
{
    const UpdateCheckLine::State& state = m_line.state();
    m_status->setVisible(state.status.has_value());
    m_status->setText(toQString(state.status.value_or("")));
    m_link->setVisible(state.link.has_value());
    m_link->setText(toQString(state.link.value_or("")));
    // A new link text changes its size hint, so the layout is told to take up the new width.
    m_link->updateGeometry();
}

}  // namespace app
