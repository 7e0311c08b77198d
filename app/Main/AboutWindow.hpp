#pragma once

#include <QWidget>

namespace app {

// The About window: the logo, the product's name and its version. Its object
// name is the window's identifier, "about", and its title "About Tollivane";
// it opens in the middle of the screen, as large as its content, and the
// user cannot resize it. Closing it only hides it. Main thread only.
class AboutWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

}  // namespace app
