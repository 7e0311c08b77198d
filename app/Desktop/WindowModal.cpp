#include "app/Desktop/WindowModal.hpp"

#include <QDialog>

#include "app/Desktop/WindowPlacement.hpp"

namespace app::WindowModal {

void apply(QDialog& dialog)
{
    dialog.setWindowModality(Qt::WindowModal);
    // Spelled out: the window manager otherwise offers every button it has.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    WindowPlacement::keepWithinScreen(dialog);
}

}  // namespace app::WindowModal
