/*
 * Tells which window system Qt's platform plugin speaks to, by comparing the running application's
 * platform name.
 */
#include "app/Desktop/WindowSystem.hpp"

#include <QGuiApplication>

#include <QLatin1String>

namespace app {

bool WindowSystem::wayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool WindowSystem::x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace app
