#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Util/Observable.hpp"

#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace app {

class MainModel;

// Which of the main window's dialogs is open, and what is typed in it: the
// address dialog, the rename dialog of one row, the settings dialog over its
// draft. The window's presenter owns it and opens and closes the dialogs it
// describes; the buttons, the menu commands, the list and its row menu ask it
// for a dialog. Main thread only.
class MainDialogs final
{
public:
    explicit MainDialogs(std::shared_ptr<MainModel> model);

    kit::Observable<bool>& showAddress() { return m_showAddress; }
    kit::Observable<std::optional<DeviceRow>>& renaming() { return m_renaming; }
    kit::Observable<bool>& showSettings() { return m_showSettings; }
    kit::Observable<std::string>& addressDraft() { return m_addressDraft; }
    kit::Observable<std::string>& renameDraft() { return m_renameDraft; }
    kit::Observable<std::shared_ptr<SettingsDraft>>& settingsDraft() { return m_settingsDraft; }

    // Whether a dialog, a sign-in question or an alert is up; commands wait
    // then.
    bool onShow() const;
    // An empty address dialog, unless something is up.
    void beginAddress();
    // A fresh draft of the stored settings in the settings dialog, unless
    // something is up.
    void beginSettings();
    // The rename dialog for `row`; what was typed stays while it is the same
    // row's.
    void startRenaming(const DeviceRow& row);

private:
    const std::shared_ptr<MainModel> m_model;
    kit::Observable<bool> m_showAddress{false};
    kit::Observable<std::optional<DeviceRow>> m_renaming;
    kit::Observable<bool> m_showSettings{false};
    kit::Observable<std::string> m_addressDraft;
    kit::Observable<std::string> m_renameDraft;
    kit::Observable<std::shared_ptr<SettingsDraft>> m_settingsDraft;
};

}  // namespace app
