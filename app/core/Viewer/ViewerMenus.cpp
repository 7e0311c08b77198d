/*
 * Builds the Keys and Files toolbar menus afresh at each opening, reading titles and checked and
 * enabled flags from the state as it is now. Every run closure comes from Builder, which keeps
 * only a weak_ptr to the state, so an entry chosen after the window is gone does nothing.
 * Controller actions are reached through pointers to ViewerState::Callbacks members, read at
 * choice time, so a callback set after the menu was built still runs. send turns a combination
 * into key outputs for the session.
 */
#include "app/core/Viewer/ViewerMenus.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Input/KeyOutput.hpp"
#include "kit/Input/ViewerShortcut.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app::viewerMenus {
namespace {

using Callbacks = ViewerState::Callbacks;

// Hover text for each combination. The empty fallback covers any value outside the listed
// enumerators.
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

// What the entries of one menu need: the state held weakly, and whether
// hints are on.
class Builder
{
public:
    // Holds no ownership: the caller keeps the state alive while building, and the entries only
    // lock it later.
    Builder(const std::shared_ptr<ViewerState>& state, bool hints) : m_state(state), m_hints(hints)
    {}

    // A hover hint: empty while hints are off.
    std::string hint(std::string_view text) const
    {
        return m_hints ? std::string(text) : std::string();
    }

    // Runs `action` on the state if it still exists.
    std::function<void()> weakly(std::function<void(ViewerState&)> action) const
    {
        return [weak = m_state, action = std::move(action)] {
            if (const auto state = weak.lock()) {
                action(*state);
            }
        };
    }

    // Runs the controller's callback, once it has set one.
    std::function<void()> callback(std::function<void()> Callbacks::*member) const
    {
        // The member is read when the entry is chosen, not when the menu is built, and an unset
        // callback makes the entry do nothing.
        return weakly([member](ViewerState& state) {
            if (const auto& action = state.callbacks().*member) {
                action();
            }
        });
    }

private:
    std::weak_ptr<ViewerState> m_state;
    bool m_hints;
};

}  // namespace

// `state` must be non-null and have a current session, both dereferenced here while building.
ViewerMenu keys(const std::shared_ptr<ViewerState>& state, bool hints)
{
    const Builder build(state, hints);
    ViewerMenu menu;
    // The shown check mark is today's value, but the action flips whatever the value is when
    // chosen, so a stale menu still toggles correctly.
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kSendCharacters),
        .checkable = true,
        .checked = state->typeCharacters().get(),
        .hint = build.hint(hints::keys::kSendCharacters),
        .run = build.weakly([](ViewerState& s) { s.setTypeCharacters(!s.typeCharacters().get()); }),
    });
    menu.items.push_back(ViewerMenuItem::separatorItem());
    // One entry per combination, in the order kit::kAllKeyCombos lists them.
    for (const auto combo : kit::kAllKeyCombos) {
        menu.items.push_back(ViewerMenuItem{
            .title = std::string(kit::title(combo)),
            .hint = build.hint(comboHint(combo)),
            .run = build.weakly([combo](ViewerState& s) { send(s, combo); }),
        });
    }
    menu.items.push_back(ViewerMenuItem::separatorItem());
    // The host name is read once here, so the title keeps the name the session had when the menu
    // opened.
    menu.items.push_back(ViewerMenuItem{
        .title = viewerTexts::lockEntry(state->currentSession()->hostName()),
        .hint = build.hint(hints::keys::kLock),
        .run = build.callback(&Callbacks::lock),
    });
    return menu;
}

ViewerMenu files(const std::shared_ptr<ViewerState>& state, bool hints)
{
    const Builder build(state, hints);
    // This reference serves only the titles and flags below; the actions call currentSession()
    // again when chosen instead of keeping this session.
    auto& session = *state->currentSession();
    ViewerMenu menu;
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kSendFiles),
        .hint = build.hint(hints::files::kSendFiles),
        .run = build.callback(&Callbacks::sendFiles),
    });
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kSendFolder),
        .hint = build.hint(hints::files::kSendFolder),
        .run = build.callback(&Callbacks::sendFolder),
    });
    // Disabled while the window is view only, read once at opening.
    menu.items.push_back(ViewerMenuItem{
        .title = viewerTexts::getFiles(session.hostName()),
        .enabled = !state->viewOnly().get(),
        .hint = build.hint(hints::files::kGetFiles),
        .run = build.weakly([](ViewerState& s) { s.currentSession()->requestFiles(); }),
    });
    // Enabled only if the session had a surface when the menu opened.
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kSavePicture),
        .shortcut = std::string(kit::viewerShortcutKeys(kit::ViewerShortcut::savePicture)),
        .enabled = session.currentSurface() != nullptr,
        .hint = build.hint(hints::files::kSavePicture),
        .run = build.callback(&Callbacks::savePicture),
    });
    menu.items.push_back(ViewerMenuItem::separatorItem());
    // Enabled only while files were being sent at opening.
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kCancelTransfer),
        .enabled = session.isSendingFiles(),
        .hint = build.hint(hints::files::kCancelTransfer),
        .run = build.weakly([](ViewerState& s) { s.currentSession()->cancelTransfer(); }),
    });
    // openFolder checks the path and may fall back to the receive folder, so the folder opened can
    // differ from downloadsFolder().
    menu.items.push_back(ViewerMenuItem{
        .title = std::string(viewerTexts::kOpenDownloads),
        .hint = build.hint(hints::files::kOpenDownloads),
        .run = build.weakly(
            [](ViewerState& s) { s.openFolder(s.currentSession()->downloadsFolder()); }),
    });
    return menu;
}

// Every key of the combination goes out in one call, in the order kit::messages gives them.
void send(ViewerState& state, kit::KeyCombo combo)
{
    std::vector<kit::KeyOutput> output;
    for (const auto& key : kit::messages(combo)) {
        output.emplace_back(key);
    }
    state.currentSession()->send(output);
}

}  // namespace app::viewerMenus
