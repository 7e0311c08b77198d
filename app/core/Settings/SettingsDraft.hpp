#pragma once

#include <string>

#include "kit/Store/Settings.hpp"
#include "kit/Util/Observable.hpp"

namespace kit {
class SettingsStore;
}

namespace app {

// Which viewer options one save of the settings changed. The settings
// window's owner hands it to the main window's model and to every open
// viewer window.
struct SettingsChange
{
    static constexpr unsigned kTypeCharacters = 1;
    static constexpr unsigned kCommandSendsControl = 2;
    static constexpr unsigned kSmooth = 4;
    static constexpr unsigned kSendShortcuts = 8;
    static constexpr unsigned kShareClipboard = 16;

    unsigned bits = 0;

    bool has(unsigned bit) const { return (bits & bit) != 0; }
    bool empty() const { return bits == 0; }
    void insert(unsigned bit) { bits |= bit; }
    friend SettingsChange operator|(SettingsChange a, SettingsChange b)
    {
        return SettingsChange{a.bits | b.bits};
    }
    friend bool operator==(const SettingsChange&, const SettingsChange&) = default;
};

// The copy of the settings that the settings window edits: eight edited
// fields, the page on show, and the record it was made from. Each field is
// observable and tells its observers only of real changes. Main thread only.
class SettingsDraft
{
public:
    // What save() did.
    struct Saved
    {
        SettingsChange change;
        // The hover-hint option changed; the caller switches the hints.
        bool showTooltipsChanged = false;
    };

    explicit SettingsDraft(const kit::Settings& settings);
    SettingsDraft(const SettingsDraft&) = delete;
    SettingsDraft& operator=(const SettingsDraft&) = delete;

    kit::Observable<std::string>& name() { return m_name; }
    kit::Observable<bool>& sendShortcuts() { return m_sendShortcuts; }
    kit::Observable<bool>& shareClipboard() { return m_shareClipboard; }
    kit::Observable<bool>& smooth() { return m_smooth; }
    kit::Observable<bool>& typeCharacters() { return m_typeCharacters; }
    kit::Observable<bool>& commandSendsControl() { return m_commandSendsControl; }
    kit::Observable<bool>& tailscale() { return m_tailscale; }
    kit::Observable<bool>& showTooltips() { return m_showTooltips; }
    // The index of the page on show; never saved.
    kit::Observable<int>& tab() { return m_tab; }
    // The record the draft was made from, the baseline of save().
    const kit::Settings& initial() const { return m_initial; }

    // The viewer options that differ from initial().
    SettingsChange change() const;

    // Queues on `store` a background change that writes only the fields that
    // differ from initial(), so that what changed elsewhere meanwhile
    // survives. The name is cleaned (at most 64 UTF-16 units) and falls back
    // to `computerName` when nothing is left.
    Saved save(kit::SettingsStore& store, const std::string& computerName) const;

private:
    const kit::Settings m_initial;
    kit::Observable<std::string> m_name;
    kit::Observable<bool> m_sendShortcuts;
    kit::Observable<bool> m_shareClipboard;
    kit::Observable<bool> m_smooth;
    kit::Observable<bool> m_typeCharacters;
    kit::Observable<bool> m_commandSendsControl;
    kit::Observable<bool> m_tailscale;
    kit::Observable<bool> m_showTooltips;
    kit::Observable<int> m_tab{0};
};

}  // namespace app
