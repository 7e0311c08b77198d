/*
 * Holds one viewer window's state around its remote session and settings store: the fit and
 * type-characters flags, the controller's callbacks and the folder opener. Each setter changes the
 * live value, applies it to the session or the picture view, and queues a background settings
 * update; rememberView also records the per-host display, quality and fit. applySettings re-reads
 * the store and pushes only the changed parts to the picture. The Keys and Files menus built here
 * hold the state weakly, and folders are opened only after a check that they are directories.
 */
#include "app/core/Viewer/ViewerState.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/KeyOutput.hpp"
#include "kit/Input/ViewerShortcut.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Hints.hpp"

namespace app {
namespace {

// Hover text per combination; the empty fallback covers values outside the listed enumerators.
std::string_view comboHint(kit::KeyCombo combo)
{
    switch (combo) {
        case kit::KeyCombo::windowsKey:
            return hints::keys::kWindowsKey;
        case kit::KeyCombo::altTab:
            return hints::keys::kAltTab;
        case kit::KeyCombo::ctrlAltDel:
            return hints::keys::kCtrlAltDel;
        case kit::KeyCombo::ctrlShiftEsc:
            return hints::keys::kTaskManager;
        case kit::KeyCombo::winD:
            return hints::keys::kShowDesktop;
        case kit::KeyCombo::winR:
            return hints::keys::kRun;
        case kit::KeyCombo::altF4:
            return hints::keys::kAltF4;
        case kit::KeyCombo::printScreen:
            return hints::keys::kPrintScreen;
    }
    return {};
}

// A menu entry's hover hint: empty while hints are off.
std::string hintIf(bool hints, std::string_view text)
{
    return hints ? std::string(text) : std::string();
}

}  // namespace

// Reads the settings once, synchronously, and builds the state inside a shared_ptr. weakly relies
// on that, since weak_from_this on an object no shared_ptr owns yields an empty pointer and every
// menu entry would then do nothing.
std::shared_ptr<ViewerState> ViewerState::create(std::shared_ptr<kit::RemoteSession> session,
                                                 std::shared_ptr<kit::SettingsStore> store)
{
    const kit::Settings settings = store->settings();
    return std::make_shared<ViewerState>(PassKey{}, std::move(session), std::move(store), settings);
}

ViewerState::ViewerState(PassKey, std::shared_ptr<kit::RemoteSession> session,
                         std::shared_ptr<kit::SettingsStore> store, const kit::Settings& settings)
    : m_session(std::move(session)), m_store(std::move(store))
{
    // A remembered per-host view overrides the global fit setting. For example, fitToWindow true
    // with this host stored as fit false starts unfitted. Type-characters has only the global
    // value.
    const auto remembered = settings.views.find(m_session.get()->hostId());
    const bool known = remembered != settings.views.end();
    m_fit.set(known ? remembered->second.fit : settings.fitToWindow);
    m_typeCharacters.set(settings.typeCharacters);
}

// Later calls through m_session.get() reach the successor; menus already built keep the values
// they read from the old one.
void ViewerState::adopt(std::shared_ptr<kit::RemoteSession> successor)
{
    m_session.set(std::move(successor));
}

// The session changes first; the stored quality is the preset's number, written as the global
// setting and in this host's view.
void ViewerState::setQuality(kit::Quality quality)
{
    m_session.get()->setQuality(quality);
    rememberView(std::nullopt,
                 [quality](kit::Settings& settings) { settings.quality = kit::numberOf(quality); });
}

void ViewerState::setFit(bool fit)
{
    m_fit.set(fit);
    rememberView(std::nullopt, [fit](kit::Settings& settings) { settings.fitToWindow = fit; });
}

// Reads host, quality, fit and display on the calling thread and captures them by value, so the
// background update uses values from call time and holds no reference to this state.
void ViewerState::rememberView(std::optional<int> display,
                               std::function<void(kit::Settings&)> change)
{
    const auto& session = m_session.get();
    std::string host = session->hostId();
    const kit::Quality quality = session->quality().get();
    const bool fit = m_fit.get();
    // Without an explicit display, the session's shown display is used, and that may also be
    // empty.
    if (!display) {
        display = session->shownDisplay();
    }
    m_store->updateInBackground([host = std::move(host), quality, fit, display,
                                 change = std::move(change)](kit::Settings& settings) {
        // The global change runs first, so it is saved even when the host record below is skipped.
        if (change) {
            change(settings);
        }
        std::optional<int> shown = display;
        // With no display known, an existing record keeps its old display, and a host with no
        // record gets none. A record is first written only once a display is known.
        if (!shown) {
            const auto before = settings.views.find(host);
            if (before == settings.views.end()) {
                return;
            }
            shown = before->second.display;
        }
        // The whole HostView is replaced, so quality and fit always reflect call time.
        settings.views[host] = kit::HostView(*shown, quality, fit);
    });
}

void ViewerState::setTypeCharacters(bool on)
{
    m_typeCharacters.set(on);
    // The picture view may not exist yet; in that case only the flag and the store change, and the
    // mapper takes its value when the view is made.
    if (const auto picture = view()) {
        picture->mapper().setTypeCharacters(on);
    }
    m_store->updateInBackground([on](kit::Settings& settings) { settings.typeCharacters = on; });
}

void ViewerState::applySettings(SettingsChange change)
{
    // One snapshot of the store serves every flag below; each flag in `change` is handled on its
    // own and needs a picture view except type-characters.
    const kit::Settings settings = m_store->settings();
    const auto picture = view();
    if (change.has(SettingsChange::kTypeCharacters)) {
        m_typeCharacters.set(settings.typeCharacters);
        if (picture) {
            picture->mapper().setTypeCharacters(settings.typeCharacters);
        }
    }
    if (change.has(SettingsChange::kCommandSendsControl) && picture) {
        picture->mapper().setCommandSendsControl(settings.commandSendsControl);
    }
    if (change.has(SettingsChange::kSmooth) && picture) {
        picture->setSmooth(settings.smoothScaling);
        picture->updateFilters();
    }
    // Runs the sendShortcuts callback only when the change touched it, capturing system keys is
    // off, this window's send-shortcuts flag is on and the controller has set the callback.
    if (change.has(SettingsChange::kSendShortcuts) && !settings.captureSystemKeys &&
        m_sendShortcuts.get() && m_callbacks.sendShortcuts) {
        m_callbacks.sendShortcuts();
    }
}

// Empty when the session has no screen yet. Indexes are zero-based but titles count from one: two
// monitors give "Display 1: 1920×1080 (main)", "Display 2: …", then the kAllDisplays entry; a
// single monitor gets no such entry.
std::vector<DisplayItem> ViewerState::displayItems() const
{
    std::vector<DisplayItem> items;
    const auto& screen = m_session.get()->screen().get();
    if (!screen) {
        return items;
    }
    const auto& monitors = screen->monitors;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const auto& monitor = monitors[index];
        std::string title = "Display " + std::to_string(index + 1) + ": " +
                            std::to_string(monitor.width) + "\u00d7" +
                            std::to_string(monitor.height);
        if (monitor.primary) {
            title += " (main)";
        }
        items.push_back(DisplayItem{static_cast<int>(index), std::move(title)});
    }
    if (monitors.size() >= 2) {
        items.push_back(DisplayItem{DisplayItem::kAllDisplays, "All displays"});
    }
    return items;
}

// One send per combination, with keys in the order kit::messages yields them.
void ViewerState::send(kit::KeyCombo combo)
{
    std::vector<kit::KeyOutput> output;
    for (const auto& key : kit::messages(combo)) {
        output.emplace_back(key);
    }
    m_session.get()->send(output);
}

std::function<void()> ViewerState::weakly(std::function<void(ViewerState&)> action)
{
    // Checked at choice time: once the last shared_ptr is gone, lock() fails and the action is
    // skipped.
    return [weak = weak_from_this(), action = std::move(action)] {
        if (const auto state = weak.lock()) {
            action(*state);
        }
    };
}

ViewerMenu ViewerState::keysMenu(bool hints)
{
    // Hints are copied in only when `hints` is on; otherwise every entry's hint is empty.
    const auto hint = [hints](std::string_view text) { return hintIf(hints, text); };
    ViewerMenu menu;
    menu.items.push_back(ViewerMenuItem{
        .title = "Send characters as typed here",
        .checkable = true,
        .checked = m_typeCharacters.get(),
        .hint = hint(hints::keys::kSendCharacters),
        .run = weakly(
            [](ViewerState& state) { state.setTypeCharacters(!state.m_typeCharacters.get()); }),
    });
    menu.items.push_back(ViewerMenuItem::separatorItem());
    for (const auto combo : kit::kAllKeyCombos) {
        menu.items.push_back(ViewerMenuItem{
            .title = std::string(kit::title(combo)),
            .hint = hint(comboHint(combo)),
            .run = weakly([combo](ViewerState& state) { state.send(combo); }),
        });
    }
    menu.items.push_back(ViewerMenuItem::separatorItem());
    menu.items.push_back(ViewerMenuItem{
        .title = "Lock " + m_session.get()->hostName() + " (Win+L)",
        .hint = hint(hints::keys::kLock),
        .run = weakly([](ViewerState& state) {
            // An unset lock callback makes the entry do nothing.
            if (state.m_callbacks.lock) {
                state.m_callbacks.lock();
            }
        }),
    });
    return menu;
}

ViewerMenu ViewerState::filesMenu(bool hints)
{
    const auto hint = [hints](std::string_view text) { return hintIf(hints, text); };
    // The member pointer is resolved when chosen, so a callback installed after the menu was built
    // still runs.
    const auto callback = [this](std::function<void()> Callbacks::*member) {
        return weakly([member](ViewerState& state) {
            if (const auto& action = state.m_callbacks.*member) {
                action();
            }
        });
    };
    // Used only for titles and enabled flags here; the actions look the session up again when
    // chosen, so they reach a session adopted later.
    auto& session = *m_session.get();
    ViewerMenu menu;
    menu.items.push_back(ViewerMenuItem{
        .title = "Send files\u2026",
        .hint = hint(hints::files::kSendFiles),
        .run = callback(&Callbacks::sendFiles),
    });
    menu.items.push_back(ViewerMenuItem{
        .title = "Send a folder\u2026",
        .hint = hint(hints::files::kSendFolder),
        .run = callback(&Callbacks::sendFolder),
    });
    menu.items.push_back(ViewerMenuItem{
        .title = "Get files from " + session.hostName() + "\u2026",
        .enabled = !m_viewOnly.get(),
        .hint = hint(hints::files::kGetFiles),
        .run = weakly([](ViewerState& state) { state.m_session.get()->requestFiles(); }),
    });
    menu.items.push_back(ViewerMenuItem{
        .title = "Save a picture of the screen",
        .shortcut = std::string(kit::viewerShortcutKeys(kit::ViewerShortcut::savePicture)),
        .enabled = session.currentSurface() != nullptr,
        .hint = hint(hints::files::kSavePicture),
        .run = callback(&Callbacks::savePicture),
    });
    menu.items.push_back(ViewerMenuItem::separatorItem());
    menu.items.push_back(ViewerMenuItem{
        .title = "Cancel transfer",
        .enabled = session.isSendingFiles(),
        .hint = hint(hints::files::kCancelTransfer),
        .run = weakly([](ViewerState& state) { state.m_session.get()->cancelTransfer(); }),
    });
    menu.items.push_back(ViewerMenuItem{
        .title = "Open Downloads folder",
        .hint = hint(hints::files::kOpenDownloads),
        .run = weakly(
            [](ViewerState& state) { state.openFolder(state.m_session.get()->downloadsFolder()); }),
    });
    return menu;
}

// lstat does not follow links, so a symbolic link, even one to a directory, falls back. An empty
// path or a failing lstat falls back too. The fallback itself is not checked.
std::filesystem::path ViewerState::safeFolder(const std::filesystem::path& folder,
                                              const std::filesystem::path& fallback)
{
    struct stat info
    {
    };
    if (!folder.empty() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return folder;
    }
    return fallback;
}

void ViewerState::openFolder(const std::filesystem::path& folder)
{
    const auto& session = *m_session.get();
    // Without file transfer the fallback is an empty path, and openFolder then opens nothing.
    const std::filesystem::path receive =
        session.files() ? session.files()->receiveFolder() : std::filesystem::path();
    const auto chosen = safeFolder(folder, receive);
    // Nothing happens without an opener or when both paths were rejected.
    if (m_openFolder && !chosen.empty()) {
        m_openFolder(chosen);
    }
}

}  // namespace app
