#pragma once

#include <QMainWindow>
#include <QSize>

class QMenuBar;

namespace app {

// The main window, the list of computers. Its object name is the window's
// identifier, "main", and its title "Tollivane". Its content opens at
// 680 × 580 in the middle of the screen and cannot be made smaller than
// 520 × 460; the menu bar, which here is part of the window, comes on top of
// those. On a screen too small for that, both sizes are limited so that the
// window, title bar included, opens on the screen's available area.
// Closing it quits the application; the shell listens to closing().
// Main thread only.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Puts `bar` at the top of the window, which grows by the bar's height.
    void setMenuBarOnTop(QMenuBar* bar);

signals:
    // The window accepted a close and is about to hide.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Sizes the window within its screen and centres it.
    void openAt(QSize minimum, QSize size);
};

}  // namespace app
