#include "app/AppMenuBar.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>

#include "app/Theme/QtText.hpp"
#include "app/core/AppCommands.hpp"

namespace app {
namespace {

template <class Slot>
QAction* addItem(QMenu& menu, const AppCommands::Item& item, Slot slot)
{
    QAction* action = menu.addAction(plainTitle(item.title));
    if (!item.shortcut.empty()) {
        action->setShortcut(QKeySequence(toQString(item.shortcut)));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(action, &QAction::triggered, &menu, slot);
    return action;
}

}  // namespace

AppMenuBar::AppMenuBar(const AppCommands& commands, QWidget* parent) : QMenuBar(parent)
{
    QMenu* file = addMenu(QLatin1Char('&') + toQString(AppCommands::kFileMenu));
    addItem(*file, AppCommands::kConnect, [&commands] { commands.connectToAddress(); });
    file->addSeparator();
    addItem(*file, AppCommands::kSettings, [&commands] { commands.settings(); });
    file->addSeparator();
    QAction* quit = addItem(*file, AppCommands::kQuit, [&commands] { commands.quit(); });
    quit->setMenuRole(QAction::QuitRole);

    QMenu* help = addMenu(QLatin1Char('&') + toQString(AppCommands::kHelpMenu));
    addItem(*help, AppCommands::kAbout, [&commands] {
        commands.about();
    })->setMenuRole(QAction::AboutRole);

    for (QMenu* menu : {file, help}) {
        for (QAction* action : menu->actions()) {
            if (!action->shortcut().isEmpty()) {
                m_shortcuts.append(action);
            }
        }
    }
    qApp->installEventFilter(this);
}

bool AppMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowModality() != Qt::NonModal) {
            widget->addActions(m_shortcuts);
        }
    }
    return QMenuBar::eventFilter(watched, event);
}

}  // namespace app
