/*
 * Keeps a cached ActionState for every ViewerAction and a PickerState for each of the two pickers,
 * both computed from the shared ViewerState and its current session. The constructor fills both
 * caches and then subscribes to the state's observables. Each subscription recomputes only the
 * entries that read the changed value, and the update methods report to the listeners only the
 * entries whose new state differs from the cached one. followSession moves the session-level
 * subscriptions (transfer, screen, quality, first picture) to whichever session the state
 * currently holds, and it runs again each time that session is replaced. trigger and choose check
 * the cached enabled flag, then act on the session, the state or the controller's ViewerCommands.
 */
#include "app/core/Viewer/State/ViewerActionStates.hpp"

#include <utility>

#include "kit/Input/ViewerShortcut.hpp"
#include "kit/Store/Quality.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/State/ViewerCommands.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {
namespace {

using A = ViewerAction;

// Actions are consecutive ints starting at 0, so an action's enum value is also its index into
// m_states.
constexpr std::size_t indexOf(ViewerAction action) { return static_cast<std::size_t>(action); }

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
    // Reached only by a value outside the enumerators; it gives an empty hint.
    return {};
}

// The key combination of a command of the Keys menu, if it is one.
std::optional<kit::KeyCombo> comboOf(ViewerAction action)
{
    // The combination actions occupy [firstKeyCombo, firstKeyCombo + kAllKeyCombos.size()), and
    // lock starts right after that range. firstKeyCombo is 8, so with eight combinations the
    // indices 8..15 map to combinations 0..7, and 16 (lock) gives nullopt.
    const auto first = indexOf(A::firstKeyCombo);
    const auto index = indexOf(action);
    if (index < first || index >= first + kit::kAllKeyCombos.size()) {
        return std::nullopt;
    }
    return kit::kAllKeyCombos[index - first];
}

// Builds a non-checkable entry with no shortcut text; every caller other than the Keys and Files
// menu gates passes its own enabled flag or takes the default true.
ActionState plain(std::string_view text, std::string_view hint, bool enabled = true)
{
    ActionState state;
    state.text = text;
    state.hint = hint;
    state.enabled = enabled;
    return state;
}

// A toggle is always enabled; only its checked flag follows the value.
ActionState toggle(std::string_view text, std::string_view hint, bool on)
{
    ActionState state = plain(text, hint);
    state.checkable = true;
    state.checked = on;
    return state;
}

}  // namespace

const ViewerActionStates::MenuEntries& ViewerActionStates::keysMenu()
{
    // Built once, on the first call. The list is typeCharacters, an empty entry, one action per
    // combination in kAllKeyCombos order, another empty entry, then lock.
    static const MenuEntries entries = [] {
        MenuEntries list{A::typeCharacters, std::nullopt};
        for (const auto combo : kit::kAllKeyCombos) {
            list.emplace_back(of(combo));
        }
        list.insert(list.end(), {std::nullopt, A::lock});
        return list;
    }();
    return entries;
}

const ViewerActionStates::MenuEntries& ViewerActionStates::filesMenu()
{
    static const MenuEntries entries{A::sendFiles,    A::sendFolder, A::getFiles,
                                     A::savePicture,  std::nullopt,  A::cancelTransfer,
                                     A::openDownloads};
    return entries;
}

// Linear search that inverts comboOf: the combination at position i gives firstKeyCombo + i.
ViewerAction ViewerActionStates::of(kit::KeyCombo combo)
{
    for (std::size_t i = 0; i < kit::kAllKeyCombos.size(); ++i) {
        if (kit::kAllKeyCombos[i] == combo) {
            return static_cast<ViewerAction>(indexOf(A::firstKeyCombo) + i);
        }
    }
    // A combination not in kAllKeyCombos falls back to the first combination's action.
    return A::firstKeyCombo;
}

bool ViewerActionStates::opensDialog(ViewerAction action)
{
    return action == A::lock || action == A::sendFiles || action == A::sendFolder;
}

// The caches are filled before any subscription and before a listener can be set, so construction
// itself reports nothing. m_state and its current session must not be null, because both compute
// overloads dereference them.
ViewerActionStates::ViewerActionStates(std::shared_ptr<ViewerState> state)
    : m_state(std::move(state))
{
    for (std::size_t i = 0; i < kCount; ++i) {
        m_states[i] = compute(static_cast<ViewerAction>(i));
    }
    for (const auto picker : {ViewerPicker::display, ViewerPicker::quality}) {
        m_pickers[static_cast<std::size_t>(picker)] = compute(picker);
    }
    auto& s = *m_state;
    // Copies the initializer_list into a vector, because the list's backing array does not outlive
    // this call while the returned handler does. The handler ignores the new value and recomputes
    // each listed action.
    const auto on = [this](std::initializer_list<ViewerAction> actions) {
        return [this, list = std::vector<ViewerAction>(actions)](const auto& /*value*/) {
            for (const auto action : list) {
                // Called with one action at a time, because update takes an initializer_list and
                // cannot take the stored vector.
                update({action});
            }
        };
    };
    m_stateWatch.push_back(s.fit().subscribe(on({A::fit})));
    m_stateWatch.push_back(s.fullScreen().subscribe(on({A::fullScreen})));
    m_stateWatch.push_back(s.sendShortcuts().subscribe(on({A::sendShortcuts})));
    // View-only changes three entries: viewOnly's check mark, and the enabled flags of keys and
    // getFiles.
    m_stateWatch.push_back(s.viewOnly().subscribe(on({A::viewOnly, A::keys, A::getFiles})));
    // Reconnecting gates the enabled flags of keys, files and refresh, and of the display picker.
    m_stateWatch.push_back(s.reconnecting().subscribe([this](bool) {
        update({A::keys, A::files, A::refresh});
        update(ViewerPicker::display);
    }));
    m_stateWatch.push_back(s.typeCharacters().subscribe(on({A::typeCharacters})));
    // A new session is followed first, so its own signals are watched. Then everything that reads
    // the session is recomputed: the host name in lock and getFiles, the picture, the transfer and
    // both pickers.
    m_stateWatch.push_back(s.session().subscribe([this](const auto& /*session*/) {
        followSession();
        update({A::lock, A::getFiles, A::savePicture, A::cancelTransfer});
        update(ViewerPicker::display);
        update(ViewerPicker::quality);
    }));
    // Starts watching the session the state holds at construction.
    followSession();
}

ViewerActionStates::~ViewerActionStates() = default;

void ViewerActionStates::followSession()
{
    // Drops the previous session's subscriptions, including the first-picture watch, before
    // subscribing to the current one.
    m_sessionWatch.clear();
    m_firstPicture.reset();
    auto& session = *m_state->currentSession();
    m_sessionWatch.push_back(
        session.transfer().subscribe([this](const auto&) { update({A::cancelTransfer}); }));
    m_sessionWatch.push_back(
        session.screen().subscribe([this](const auto&) { update(ViewerPicker::display); }));
    m_sessionWatch.push_back(
        session.quality().subscribe([this](kit::Quality) { update(ViewerPicker::quality); }));
    // A session keeps a picture once it has one: only its first frame can
    // enable "Save a picture", so the frames after it are not watched.
    if (!session.hasPicture()) {
        // Each shown frame checks hasPicture. At the first frame that has one, savePicture is
        // recomputed and this subscription is dropped.
        m_firstPicture = session.framesShown().subscribe([this, &session](std::int64_t) {
            if (session.hasPicture()) {
                update({A::savePicture});
                m_firstPicture.reset();
            }
        });
    }
}

const ActionState& ViewerActionStates::operator[](ViewerAction action) const
{
    // No bounds check is made: action must be below kCount.
    return m_states[indexOf(action)];
}

void ViewerActionStates::setOnChange(std::function<void(ViewerAction)> onChange)
{
    m_onChange = std::move(onChange);
}

// States are compared with the defaulted ==, so an unchanged result is neither stored nor
// reported. The cache is written before the listener runs, so operator[] inside the listener
// already returns the new state.
void ViewerActionStates::update(std::initializer_list<ViewerAction> actions)
{
    for (const auto action : actions) {
        ActionState now = compute(action);
        if (now == m_states[indexOf(action)]) {
            continue;
        }
        m_states[indexOf(action)] = std::move(now);
        if (m_onChange) {
            m_onChange(action);
        }
    }
}

const PickerState& ViewerActionStates::operator[](ViewerPicker picker) const
{
    return m_pickers[static_cast<std::size_t>(picker)];
}

void ViewerActionStates::setOnPickerChange(std::function<void(ViewerPicker)> onChange)
{
    m_onPickerChange = std::move(onChange);
}

// Same rule as the action update: only a changed PickerState is stored and reported, and it is
// stored before the listener runs.
void ViewerActionStates::update(ViewerPicker picker)
{
    PickerState now = compute(picker);
    PickerState& shown = m_pickers[static_cast<std::size_t>(picker)];
    if (now == shown) {
        return;
    }
    shown = std::move(now);
    if (m_onPickerChange) {
        m_onPickerChange(picker);
    }
}

// The quality picker keeps the default enabled = true, and its chosen value is the quality's
// number. The display picker is enabled only when there is at least one entry and no reconnect is
// in progress.
PickerState ViewerActionStates::compute(ViewerPicker picker) const
{
    kit::RemoteSession& session = *m_state->currentSession();
    PickerState state;
    if (picker == ViewerPicker::quality) {
        state.entries = pickerEntries::qualities();
        state.chosen = kit::numberOf(session.quality().get());
        return state;
    }
    state.entries = pickerEntries::displays(session);
    state.chosen = pickerEntries::shownDisplay(session);
    state.enabled = !state.entries.empty() && !m_state->reconnecting().get();
    return state;
}

// Uses the cached enabled flag, not a fresh computation. Any picker other than display is treated
// as quality, and its id is converted back with qualityFrom.
void ViewerActionStates::choose(ViewerPicker picker, int id)
{
    if (!(*this)[picker].enabled) {
        return;
    }
    if (picker == ViewerPicker::display) {
        m_state->chooseDisplay(id);
    } else {
        m_state->setQuality(kit::qualityFrom(id));
    }
}

ActionState ViewerActionStates::compute(ViewerAction action) const
{
    namespace texts = viewerTexts;
    ViewerState& s = *m_state;
    const kit::RemoteSession& session = *s.currentSession();
    const bool reconnecting = s.reconnecting().get();
    // Combination entries are handled before the switch and are always enabled; the Keys command
    // that opens their menu carries the view-only and reconnecting gates.
    if (const auto combo = comboOf(action)) {
        return plain(kit::title(*combo), comboHint(*combo));
    }
    switch (action) {
        case A::fit:
            return toggle(texts::kFit, hints::viewer::kFit, s.fit().get());
        case A::fullScreen:
            // Full screen is not checkable; its text switches between entering and exiting
            // instead.
            return plain(s.fullScreen().get() ? texts::kExitFullScreen : texts::kFullScreen,
                         hints::viewer::kFullScreen);
        case A::sendShortcuts:
            return toggle(texts::kSendShortcuts, hints::viewer::kSendShortcuts,
                          s.sendShortcuts().get());
        case A::viewOnly:
            return toggle(texts::kViewOnly, hints::viewer::kViewOnly, s.viewOnly().get());
        case A::keys:
            return plain(texts::kKeys, hints::viewer::kKeys, !s.viewOnly().get() && !reconnecting);
        case A::files:
            return plain(texts::kFiles, hints::viewer::kFiles, !reconnecting);
        case A::refresh:
            return plain(texts::kRefresh, hints::viewer::kRefresh, !reconnecting);
        case A::typeCharacters:
            return toggle(texts::kSendCharacters, hints::keys::kSendCharacters,
                          s.typeCharacters().get());
        case A::lock:
            // The text embeds the session's host name, which is why a session change recomputes
            // lock.
            return plain(texts::lockEntry(session.hostName()), hints::keys::kLock);
        case A::sendFiles:
            return plain(texts::kSendFiles, hints::files::kSendFiles);
        case A::sendFolder:
            return plain(texts::kSendFolder, hints::files::kSendFolder);
        case A::getFiles:
            return plain(texts::getFiles(session.hostName()), hints::files::kGetFiles,
                         !s.viewOnly().get());
        case A::savePicture: {
            ActionState state =
                plain(texts::kSavePicture, hints::files::kSavePicture, session.hasPicture());
            // The only entry given shortcut text.
            state.shortcut = kit::viewerShortcutKeys(kit::ViewerShortcut::savePicture);
            return state;
        }
        case A::cancelTransfer:
            return plain(texts::kCancelTransfer, hints::files::kCancelTransfer,
                         session.isSendingFiles());
        case A::openDownloads:
            return plain(texts::kOpenDownloads, hints::files::kOpenDownloads);
        // Every enumerator is handled above, so this branch is reached only by an out-of-range
        // value.
        default:
            return {};
    }
}

void ViewerActionStates::trigger(ViewerAction action)
{
    // Disabled entries do nothing, and the gate reads the cached state.
    if (!m_states[indexOf(action)].enabled) {
        return;
    }
    ViewerState& s = *m_state;
    // The session the state holds now: a successor after a reconnect.
    kit::RemoteSession& session = *s.currentSession();
    // The controller's, while it lives.
    const auto call = [&s](void (ViewerCommands::*command)()) {
        // commands() locks a weak pointer, so once the controller is gone these calls do nothing.
        if (const auto controller = s.commands()) {
            ((*controller).*command)();
        }
    };
    // Combinations are sent through the state before the switch; lock, sendFiles, sendFolder, keys
    // and files reach the default branch and do nothing here.
    if (const auto combo = comboOf(action)) {
        s.send(*combo);
        return;
    }
    switch (action) {
        case A::fit:
            // Goes through setFit, which also saves the choice.
            s.setFit(!s.fit().get());
            return;
        case A::fullScreen:
            call(&ViewerCommands::toggleFullScreen);
            return;
        case A::sendShortcuts:
            call(&ViewerCommands::toggleSendShortcuts);
            return;
        case A::viewOnly:
            call(&ViewerCommands::toggleViewOnly);
            return;
        case A::refresh:
            session.refresh();
            return;
        case A::typeCharacters:
            s.setTypeCharacters(!s.typeCharacters().get());
            return;
        case A::getFiles:
            session.requestFiles();
            return;
        case A::savePicture:
            call(&ViewerCommands::savePicture);
            return;
        case A::cancelTransfer:
            session.cancelTransfer();
            return;
        case A::openDownloads:
            s.openFolder(session.downloadsFolder());
            return;
        default:
            return;
    }
}

}  // namespace app
