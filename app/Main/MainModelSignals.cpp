/*
 * Turns changes in the main model into five Qt signals: the constructor subscribes to each
 * observed value and maps it to the signal for its group, so widgets learn that something changed
 * and then read the value from the model. The subscriptions are kept in a member vector, so they
 * are held for as long as this object lives. The two free helpers report on the windowing system:
 * the names of the active window chain, and whether the platform is X11.
 */
#include "app/Main/MainModelSignals.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <utility>

#include "app/core/Main/MainModel.hpp"

namespace app {

MainModelSignals::MainModelSignals(std::shared_ptr<MainModel> model, QObject* parent)
    : QObject(parent), m_model(std::move(model))
{
    MainModel& m = *m_model;
    // Given a pointer to one of the signal members, this returns a callback that ignores the new
    // value and emits that signal, so one helper serves every subscription below.
    const auto emitter = [this](void (MainModelSignals::*signal)()) {
        return [this, signal](const auto&) { emit(this->*signal)(); };
    };
    auto& subs = m_subscriptions;
    subs.push_back(m.peers().subscribe(emitter(&MainModelSignals::rowsChanged)));
    subs.push_back(m.version().subscribe(emitter(&MainModelSignals::rowsChanged)));
    subs.push_back(m.remembered().subscribe(emitter(&MainModelSignals::rowsChanged)));
    subs.push_back(m.waking().subscribe(emitter(&MainModelSignals::rowsChanged)));
    subs.push_back(m.manualResolved().subscribe(emitter(&MainModelSignals::rowsChanged)));
    subs.push_back(m.selection().subscribe(emitter(&MainModelSignals::selectionChanged)));
    subs.push_back(m.discoveryUnavailable().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.addresses().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.connectingTo().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.busyNote().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.lookStatus().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.looking().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.showTailscaleTip().subscribe(emitter(&MainModelSignals::statusChanged)));
    subs.push_back(m.alert().subscribe(emitter(&MainModelSignals::alertChanged)));
    subs.push_back(m.showAddress().subscribe(emitter(&MainModelSignals::sheetsChanged)));
    subs.push_back(m.renaming().subscribe(emitter(&MainModelSignals::sheetsChanged)));
    subs.push_back(m.showSettings().subscribe(emitter(&MainModelSignals::sheetsChanged)));
    subs.push_back(m.prompts().password().subscribe(emitter(&MainModelSignals::sheetsChanged)));
    subs.push_back(m.prompts().identity().subscribe(emitter(&MainModelSignals::sheetsChanged)));
}

// The walk starts at the active window and, at each step, moves to the top-level window of its
// parent widget, so a dialog leads to the window that owns it. It stops at a window with no
// parent. With no active window the result is empty.
std::vector<std::optional<std::string>> keyWindowChain()
{
    std::vector<std::optional<std::string>> chain;
    for (const QWidget* window = QApplication::activeWindow(); window != nullptr;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        const QString name = window->objectName();
        // An empty object name is stored as nullopt, so the chain keeps one entry per window,
        // named or not.
        chain.push_back(name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
    }
    return chain;
}

// Qt reports "xcb" as the platform name only for its X11 backend, so a Wayland session or any
// other platform gives false.
bool shortcutsCapturable() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

}  // namespace app
