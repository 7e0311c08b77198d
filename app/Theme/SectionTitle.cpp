#include "app/Theme/SectionTitle.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(Appearance::font(theme::kSection));
    setForegroundRole(QPalette::WindowText);
    setContentsMargins(0, kSpaceAbove, 0, 0);
}

}  // namespace app
