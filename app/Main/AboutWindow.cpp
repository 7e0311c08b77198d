#include "app/Main/AboutWindow.hpp"

#include <QVBoxLayout>

#include "app/Main/ProductHeading.hpp"
#include "app/QtText.hpp"
#include "app/WindowPlacement.hpp"
#include "app/core/AppWindows.hpp"

namespace app {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(toQString(window::kAboutId));
    setWindowTitle(toQString(window::kAboutTitle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new ProductHeading(this));
    adjustSize();
    WindowPlacement::centreOnScreen(*this);
}

}  // namespace app
