#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <atomic>

struct wl_display;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace app {

// Send shortcuts on native Wayland: asks the compositor to leave its own
// shortcuts (Super, Alt+Tab and the like) to one window's surface while that
// surface has the keyboard, through the keyboard-shortcuts-inhibit protocol.
// The compositor decides: it answers active once it sends every key to the
// surface, and inactive when it takes its shortcuts back (a refusal, or the
// compositor's own way out). At most one window at a time.
//
// Made, used and destroyed on the main thread, where Qt dispatches the
// compositor's answers. Only releaseFromAnyThread() may run elsewhere (the
// keyboard grab's watchdog).
class WaylandShortcutInhibitor final : public QObject
{
    Q_OBJECT

public:
    explicit WaylandShortcutInhibitor(QObject* parent = nullptr);
    ~WaylandShortcutInhibitor() override;
    WaylandShortcutInhibitor(const WaylandShortcutInhibitor&) = delete;
    WaylandShortcutInhibitor& operator=(const WaylandShortcutInhibitor&) = delete;

    // The program runs on Wayland and the compositor offers the protocol.
    static bool offered();

    // Asks for `window`'s surface; true once asked. Asking again for the
    // window already asked for changes nothing (the protocol allows one
    // request per surface); any other window's request ends first. False
    // without a surface or without the protocol.
    bool inhibit(QWindow* window);
    void release();
    // A request is out for `window()`; active() once the compositor said so.
    bool held() const { return m_window != nullptr && m_inhibitor.load() != nullptr; }
    bool active() const { return held() && m_active; }
    QWindow* window() const { return m_window; }

    // Ends the request from any thread: one request, whoever comes first.
    // The main thread forgets it in release().
    bool releaseFromAnyThread();

signals:
    // The compositor's answer to the request out now.
    void answered(bool active);

private:
    static void onActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1* inhibitor);
    static void onInactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1* inhibitor);
    void heard(bool active);

    QPointer<QWindow> m_window;
    std::atomic<zwp_keyboard_shortcuts_inhibitor_v1*> m_inhibitor{nullptr};
    // Qt's connection, which outlives this; set before a request goes out.
    wl_display* m_display = nullptr;
    bool m_active = false;
};

}  // namespace app
