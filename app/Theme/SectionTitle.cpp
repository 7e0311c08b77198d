/*
 * Gives labels the look of a section heading, plain text in the theme's section font.
 */
#include "app/Theme/SectionTitle.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    applyLook(*this);
}

// Sets the format to plain text, so a title read as rich text still shows literally.
void SectionTitle::applyLook(QLabel& label)
{
    label.setTextFormat(Qt::PlainText);
    label.setFont(Appearance::font(theme::kSection));
    label.setForegroundRole(QPalette::WindowText);
    label.setContentsMargins(0, kSpaceAbove, 0, 0);
}

}  // namespace app
