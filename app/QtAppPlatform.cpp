/*
 * Implements AppPlatform over Qt Widgets. A window's id is the address of its top-level widget,
 * and find() maps an id back by scanning the current top-level widgets. An id that matches none of
 * them makes performClose do nothing and png return nothing. printLine and exit write straight to
 * the process's standard streams.
 */
#include "app/QtAppPlatform.hpp"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace app {

AppPlatform::WindowId QtAppPlatform::idOf(const QWidget& widget)
{
    return reinterpret_cast<WindowId>(&widget);
}

std::vector<std::optional<std::string>> QtAppPlatform::activeWindowChain()
{
    std::vector<std::optional<std::string>> chain;
    // The walk steps from each window to the window of its parent widget. A dialog of a dialog of
    // the main window gives three entries, innermost first.
    for (const QWidget* window = QApplication::activeWindow(); window != nullptr;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        const QString name = window->objectName();
        // An unnamed window still takes a place, as nullopt, so positions in the chain stay true
        // to depth.
        chain.push_back(name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
    }
    return chain;
}

std::vector<AppPlatform::Window> QtAppPlatform::windows()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    std::vector<Window> list;
    // QGuiApplication keeps its windows in the order they were made; the
    // widget list has no order of its own.
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == handle) {
                list.push_back(
                    {idOf(*widget), widget->windowTitle().toStdString(), widget->isVisible()});
                break;
            }
        }
    }
    return list;
}

QWidget* QtAppPlatform::find(WindowId window)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (idOf(*widget) == window) {
            return widget;
        }
    }
    return nullptr;
}

void QtAppPlatform::performClose(WindowId window)
{
    if (QWidget* widget = find(window)) {
        widget->close();
    }
}

std::optional<kit::Bytes> QtAppPlatform::png(WindowId window)
{
    QWidget* widget = find(window);
    if (widget == nullptr) {
        return std::nullopt;
    }
    const QPixmap picture = widget->grab();
    // A widget that cannot be rendered gives a null pixmap, reported as no picture.
    if (picture.isNull()) {
        return std::nullopt;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return kit::Bytes(data.begin(), data.end());
}

void QtAppPlatform::terminate()
{
    m_terminateRequested = true;
    // The flag is set first because exit() has no effect until an event loop runs.
    QCoreApplication::exit(0);
}

void QtAppPlatform::printLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Each line is flushed at once, so a process reading the output sees it without waiting for
    // the buffer to fill.
    std::fflush(stdout);
}

void QtAppPlatform::exit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no atexit handlers and does not flush streams, so the flushes before it are what
    // keep the buffered output.
    std::_Exit(code);
}

}  // namespace app
