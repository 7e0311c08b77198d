#pragma once

#include <QMainWindow>
#include <QSize>

class QMenuBar;

namespace app {

// The main window, the list of computers. Its object name is the window's
// identifier, "main", and its title "Tollivane". Its content opens at
// 680 × 580 in the middle of the screen and can be made as small as
// 144 × 144; the menu bar, which here is part of the window, comes on top of
// those. A tiling window manager may give it a smaller tile all the same, and
// its view fits itself to any (on Wayland, where Qt would keep a window at
// its smallest size and the compositor cut it at the tile's edge, it has no
// smallest size). On a screen too small for that, the size it opens at is
// limited so that the window, title bar included, opens on the screen's
// available area.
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
