#include "app/Main/MainWindow.hpp"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/Desktop/WindowPlacement.hpp"
#include "app/Desktop/WindowSystem.hpp"
#include "app/Main/ProductHeading.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/AppWindows.hpp"

namespace app {
namespace {

// The window's body: the product's heading in the middle.
QWidget* makeBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* layout = new QVBoxLayout(body);
    layout->addStretch();
    layout->addWidget(new ProductHeading(body), 0, Qt::AlignHCenter);
    layout->addStretch();
    return body;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(toQString(window::kMainId));
    setWindowTitle(toQString(window::kMainTitle));
    openAt(QSize(window::kMainMinWidth, window::kMainMinHeight),
           QSize(window::kMainWidth, window::kMainHeight));
    setCentralWidget(makeBody(this));
    WindowPlacement::keepOnScreenWhenFramed(*this);
    WindowPlacement::followWindowManager(*this);
}

void MainWindow::setMenuBarOnTop(QMenuBar* bar)
{
    setMenuBar(bar);
    const int high = bar->sizeHint().height();
    openAt(QSize(window::kMainMinWidth, window::kMainMinHeight + high),
           QSize(window::kMainWidth, window::kMainHeight + high));
}

void MainWindow::openAt(QSize minimum, QSize size)
{
    const QSize limited = WindowPlacement::limitedSize(*this, size);
    // Qt's Wayland windows never take a size below their smallest, whatever
    // tile the compositor gives them: sway showed the window 20 pixels wider
    // than a 124-pixel tile, cut at its edge with the heading's "…" out of
    // sight. There the compositor's size is the window's.
    if (!WindowSystem::wayland()) {
        setMinimumSize(WindowPlacement::steppedMinimum(*this, minimum, limited));
    }
    resize(limited);
    WindowPlacement::centreOnScreen(*this);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit closing();
    }
}

}  // namespace app
