#include "app/AppMenuBar.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <utility>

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

// Gives the menu's shortcuts to every modal dialog as it shows. It watches
// every object of the application, so it is a filter of its own: the menu
// bar's filter follows the window the bar sits in, and each parent change it
// saw of any other object made it note that window once more, in a list that
// only grew with every widget made.
class ModalShortcuts final : public QObject
{
public:
    ModalShortcuts(QList<QAction*> shortcuts, QObject* parent)
        : QObject(parent), m_shortcuts(std::move(shortcuts))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowModality() != Qt::NonModal) {
                widget->addActions(m_shortcuts);
            }
        }
        return false;
    }

private:
    const QList<QAction*> m_shortcuts;
};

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

    QList<QAction*> shortcuts;
    for (QMenu* menu : {file, help}) {
        for (QAction* action : menu->actions()) {
            if (!action->shortcut().isEmpty()) {
                shortcuts.append(action);
            }
        }
    }
    qApp->installEventFilter(new ModalShortcuts(shortcuts, this));
}

}  // namespace app
