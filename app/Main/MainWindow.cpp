#include "app/Main/MainWindow.hpp"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/Desktop/WindowPlacement.hpp"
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
    setMinimumSize(WindowPlacement::steppedMinimum(*this, minimum, limited));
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
