#include "app/Viewer/Keys/WaylandShortcutInhibitor.hpp"

#include <QGuiApplication>
#include <QWaylandClientExtensionTemplate>

#include <wayland-client-core.h>

#include <qpa/qplatformnativeinterface.h>

#include "app/Desktop/WindowSystem.hpp"

#include "qwayland-keyboard-shortcuts-inhibit-unstable-v1.h"
#include "wayland-keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace app {
namespace {

// The compositor's global, bound once per process on Qt's own connection, so
// that its requests name Qt's surfaces and seat. A child of the application:
// it goes while Qt's connection still stands.
class InhibitManager final : public QWaylandClientExtensionTemplate<InhibitManager>,
                             public QtWayland::zwp_keyboard_shortcuts_inhibit_manager_v1
{
public:
    InhibitManager() : QWaylandClientExtensionTemplate(1)
    {
        // Qt has the compositor's globals from its start: bound at once,
        // not on the next turn of the event loop.
        initialize();
    }
    ~InhibitManager() override
    {
        if (isActive()) {
            destroy();
        }
    }
};

// The manager where the compositor offers it, else null. Made on first use,
// and only on Wayland: made elsewhere, Qt would start a Wayland client of its
// own for it.
InhibitManager* manager()
{
    static QPointer<InhibitManager> made;
    static bool tried = false;
    if (!tried && WindowSystem::wayland() && qGuiApp != nullptr) {
        tried = true;
        made = new InhibitManager();
        made->setParent(qGuiApp);
    }
    return made != nullptr && made->isActive() ? made.data() : nullptr;
}

void* nativeResource(const char* name, QWindow* window = nullptr)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) {
        return nullptr;
    }
    return window != nullptr ? native->nativeResourceForWindow(name, window)
                             : native->nativeResourceForIntegration(name);
}

}  // namespace

WaylandShortcutInhibitor::WaylandShortcutInhibitor(QObject* parent) : QObject(parent) {}

WaylandShortcutInhibitor::~WaylandShortcutInhibitor() { release(); }

bool WaylandShortcutInhibitor::offered() { return manager() != nullptr; }

bool WaylandShortcutInhibitor::inhibit(QWindow* window)
{
    if (window == nullptr) {
        return false;
    }
    if (window == m_window && held()) {
        return true;
    }
    release();
    InhibitManager* inhibitManager = manager();
    auto* surface = static_cast<wl_surface*>(nativeResource("surface", window));
    auto* seat = static_cast<wl_seat*>(nativeResource("wl_seat"));
    m_display = static_cast<wl_display*>(nativeResource("wl_display"));
    if (inhibitManager == nullptr || surface == nullptr || seat == nullptr ||
        m_display == nullptr) {
        return false;
    }
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor =
        inhibitManager->inhibit_shortcuts(surface, seat);
    if (inhibitor == nullptr) {
        return false;
    }
    static const zwp_keyboard_shortcuts_inhibitor_v1_listener listener = {
        .active = &WaylandShortcutInhibitor::onActive,
        .inactive = &WaylandShortcutInhibitor::onInactive,
    };
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor, &listener, this);
    m_window = window;
    m_active = false;
    m_inhibitor = inhibitor;
    return true;
}

void WaylandShortcutInhibitor::release()
{
    releaseFromAnyThread();
    m_window = nullptr;
    m_active = false;
}

bool WaylandShortcutInhibitor::releaseFromAnyThread()
{
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor = m_inhibitor.exchange(nullptr);
    if (inhibitor == nullptr) {
        return false;
    }
    // libwayland serialises requests on a connection with its own lock, and
    // an answer already queued for a destroyed request is dropped, so this
    // is safe beside Qt's threads. Sent at once: a hung main thread would
    // never flush it.
    zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor);
    wl_display_flush(m_display);
    return true;
}

void WaylandShortcutInhibitor::onActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1* inhibitor)
{
    auto* self = static_cast<WaylandShortcutInhibitor*>(data);
    if (self->m_inhibitor.load() == inhibitor) {
        self->heard(true);
    }
}

void WaylandShortcutInhibitor::onInactive(void* data,
                                          zwp_keyboard_shortcuts_inhibitor_v1* inhibitor)
{
    auto* self = static_cast<WaylandShortcutInhibitor*>(data);
    if (self->m_inhibitor.load() == inhibitor) {
        self->heard(false);
    }
}

void WaylandShortcutInhibitor::heard(bool active)
{
    m_active = active;
    emit answered(active);
}

}  // namespace app
