#include "app/Desktop/WindowModal.hpp"

#include <QDialog>

namespace app {

void WindowModal::apply(QDialog& dialog)
{
    dialog.setWindowModality(Qt::WindowModal);
    // Spelled out: the window manager otherwise offers every button it has.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
}

}  // namespace app
