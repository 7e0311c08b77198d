#include "app/Viewer/ViewerQMenu.hpp"

#include <QAction>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/core/Viewer/ViewerMenu.hpp"

namespace app {

void ViewerQMenu::fill(QMenu& target, const ViewerMenu& menu)
{
    target.setToolTipsVisible(true);
    for (const auto& item : menu.items) {
        if (item.separator) {
            target.addSeparator();
            continue;
        }
        QString title = plainTitle(item.title);
        // Shown after a tab, in the shortcut's column, with the names the
        // binding gives; Qt's own would read "Meta+Ctrl+S". The view takes
        // the keys itself.
        if (!item.shortcut.empty()) {
            title += QLatin1Char('\t') + toQString(item.shortcut);
        }
        QAction* action = target.addAction(title);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        action->setToolTip(toQString(item.hint));
        if (item.run) {
            QObject::connect(action, &QAction::triggered, &target, [run = item.run] { run(); });
        }
    }
}

}  // namespace app
