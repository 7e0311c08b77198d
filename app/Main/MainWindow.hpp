#pragma once

#include <QMainWindow>

class QMenuBar;

namespace app {

// The main window, the list of computers. Its object name is the window's
// identifier, "main", and its title "Tollivane". Its content opens at
// 680 × 580 in the middle of the screen and cannot be made smaller than
// 520 × 460; the menu bar, which here is part of the window, comes on top of
// those. Closing it quits the application; the shell listens to closing().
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
};

}  // namespace app
