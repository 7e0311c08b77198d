/*
 * Builds a row with the logo on the left and a column of text lines on the right: the title, the
 * version, then a stretch. m_texts keeps that column so that addLine can insert further lines in
 * front of the stretch, which holds every line packed at the top.
 */
#include "app/Main/ProductHeading.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/Theme/AppResources.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/AppVersion.hpp"
#include "app/core/AppWindows.hpp"

namespace app {
namespace {

constexpr int kLogoSize = 64;

}  // namespace

ProductHeading::ProductHeading(QWidget* parent) : QWidget(parent), m_texts(new QVBoxLayout)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* logo = new QLabel(this);
    // The image is scaled to 64 times the device pixel ratio, and the pixmap is tagged with that
    // ratio. On a 2× screen, a 128 × 128 bitmap then fills the 64 × 64 logical label sharply.
    const qreal scale = devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(AppResources::logo().scaled(
        QSize(kLogoSize, kLogoSize) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(scale);
    logo->setPixmap(picture);
    logo->setFixedSize(kLogoSize, kLogoSize);
    row->addWidget(logo, 0, Qt::AlignTop);

    QVBoxLayout* texts = m_texts;
    texts->setSpacing(4);
    auto* name = new QLabel(toQString(window::kMainTitle), this);
    name->setFont(Appearance::font(theme::kTitle));
    texts->addWidget(name);
    auto* version = new QLabel(toQString(versionText()), this);
    version->setFont(Appearance::font(theme::kSmall));
    version->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(version);
    // This stretch must stay the column's last item, because addLine counts on it being there.
    texts->addStretch();
    row->addLayout(texts);
}

void ProductHeading::addLine(QWidget* line, int spaceAbove)
{
    // Before the stretch that keeps the lines at the top.
    const int end = m_texts->count() - 1;
    // The spacer goes in at the stretch's index and pushes the stretch one place on, so the line
    // goes in at end + 1, between the spacer and the stretch.
    if (spaceAbove > 0) {
        m_texts->insertSpacing(end, spaceAbove);
        m_texts->insertWidget(end + 1, line);
    } else {
        m_texts->insertWidget(end, line);
    }
}

}  // namespace app
