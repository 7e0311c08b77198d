/*
 * Centres a window on the usable area of its screen, or of the primary screen.
 */
#include "app/Theme/WindowPlacement.hpp"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace app {

void WindowPlacement::centreOnScreen(QWidget& window)
{
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // A 400×300 window on an area from (0,0) to (1919,1039) lands at (760,370).
    QRect area(QPoint(), window.size());
    area.moveCenter(screen->availableGeometry().center());
    window.move(area.topLeft());
}

}  // namespace app
