/*
 * Builds the settings window's working copy from a stored record and turns the edits back into one
 * write. The constructor copies eight fields into observables and keeps the whole record as the
 * baseline. change() and save() compare the observables' current values with that baseline, so no
 * edit has to be tracked as it happens. save() cleans the name and skips the store when nothing
 * differs. Otherwise it queues one background update that carries plain copies of the values.
 */
#include "app/core/Settings/SettingsDraft.hpp"

#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/SettingsStore.hpp"

namespace app {

namespace {

// Handed to cleanName as the name's length limit.
constexpr std::size_t kMaxNameLength = 64;

}  // namespace

// m_tab is not set here; its in-class initialiser starts it at 0, the first page.
SettingsDraft::SettingsDraft(const kit::Settings& settings)
    : m_initial(settings),
      m_name(settings.displayName),
      m_sendShortcuts(settings.captureSystemKeys),
      m_shareClipboard(settings.shareClipboard),
      m_smooth(settings.smoothScaling),
      m_typeCharacters(settings.typeCharacters),
      m_commandSendsControl(settings.commandSendsControl),
      m_tailscale(settings.findTailscalePeers),
      m_showTooltips(settings.showTooltips)
{}

SettingsChange SettingsDraft::change() const
{
    // Only the five viewer options are compared. The name, the tailscale option and the hint
    // option are checked separately in save(), so a save that touches only those returns an empty
    // change.
    SettingsChange change;
    if (m_typeCharacters.get() != m_initial.typeCharacters) {
        change.insert(SettingsChange::kTypeCharacters);
    }
    if (m_commandSendsControl.get() != m_initial.commandSendsControl) {
        change.insert(SettingsChange::kCommandSendsControl);
    }
    if (m_smooth.get() != m_initial.smoothScaling) {
        change.insert(SettingsChange::kSmooth);
    }
    if (m_sendShortcuts.get() != m_initial.captureSystemKeys) {
        change.insert(SettingsChange::kSendShortcuts);
    }
    if (m_shareClipboard.get() != m_initial.shareClipboard) {
        change.insert(SettingsChange::kShareClipboard);
    }
    return change;
}

SettingsDraft::Saved SettingsDraft::save(kit::SettingsStore& store,
                                         const std::string& computerName) const
{
    // The name is compared after cleaning. An edit that cleanName turns back into the stored name
    // counts as no change, and so does an emptied name whose computerName fallback equals the
    // stored one.
    const std::string name = kit::NetPolicy::cleanName(m_name.get(), kMaxNameLength, computerName);
    const SettingsChange change = this->change();
    const bool nameChanged = name != m_initial.displayName;
    const bool tailscaleChanged = m_tailscale.get() != m_initial.findTailscalePeers;
    const bool tooltipsChanged = m_showTooltips.get() != m_initial.showTooltips;
    // Saved's showTooltipsChanged is false on this path, which matches: all four checks found no
    // difference.
    if (change.empty() && !nameChanged && !tailscaleChanged && !tooltipsChanged) {
        // Nothing to write: the file is left as it is, not written again.
        return Saved{change, false};
    }
    // Plain values only: the change may be applied after the draft is gone.
    store.updateInBackground(
        [name, change, nameChanged, tailscaleChanged, tooltipsChanged,
         sendShortcuts = m_sendShortcuts.get(), smooth = m_smooth.get(),
         typeCharacters = m_typeCharacters.get(), commandSendsControl = m_commandSendsControl.get(),
         shareClipboard = m_shareClipboard.get(), tailscale = m_tailscale.get(),
         showTooltips = m_showTooltips.get()](kit::Settings& settings) {
            // Each field is assigned only when it differs from the baseline. For example, with
            // only smooth edited, only smoothScaling is assigned, and a displayName stored
            // meanwhile by another writer stays.
            if (nameChanged) {
                settings.displayName = name;
            }
            if (change.has(SettingsChange::kSendShortcuts)) {
                settings.captureSystemKeys = sendShortcuts;
            }
            if (change.has(SettingsChange::kSmooth)) {
                settings.smoothScaling = smooth;
            }
            if (change.has(SettingsChange::kTypeCharacters)) {
                settings.typeCharacters = typeCharacters;
            }
            if (change.has(SettingsChange::kCommandSendsControl)) {
                settings.commandSendsControl = commandSendsControl;
            }
            if (change.has(SettingsChange::kShareClipboard)) {
                settings.shareClipboard = shareClipboard;
            }
            if (tailscaleChanged) {
                settings.findTailscalePeers = tailscale;
            }
            if (tooltipsChanged) {
                settings.showTooltips = showTooltips;
            }
        });
    // The result describes what was queued; whether the background write has finished is not
    // reported here.
    return Saved{change, tooltipsChanged};
}

}  // namespace app
