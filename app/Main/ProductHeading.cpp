#include "app/Main/ProductHeading.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/AppResources.hpp"
#include "app/QtText.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/core/AppVersion.hpp"
#include "app/core/AppWindows.hpp"

namespace app {
namespace {

constexpr int kLogoSize = 64;

}  // namespace

ProductHeading::ProductHeading(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* logo = new QLabel(this);
    const qreal scale = devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(AppResources::logo().scaled(
        QSize(kLogoSize, kLogoSize) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(scale);
    logo->setPixmap(picture);
    logo->setFixedSize(kLogoSize, kLogoSize);
    row->addWidget(logo, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = new QLabel(toQString(window::kMainTitle), this);
    name->setFont(Appearance::font(theme::kTitle));
    texts->addWidget(name);
    auto* version = new QLabel(toQString(versionText()), this);
    version->setFont(Appearance::font(theme::kSmall));
    version->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(version);
    texts->addStretch();
    row->addLayout(texts);
}

}  // namespace app
