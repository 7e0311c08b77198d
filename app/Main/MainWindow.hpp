#pragma once

#include <QMainWindow>

namespace app {

// The main window, the list of computers. Its object name is the window's
// identifier, "main", and its title "Tollivane". It opens at 680 × 580 in the
// middle of the screen and cannot be made smaller than 520 × 460, menu bar
// included. Closing it quits the application; the shell listens to closing().
// Main thread only.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

signals:
    // The window accepted a close and is about to hide.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace app
