#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace app {

class MainModel;

// Which of the main window's own dialogs is open (address, rename or
// settings) and the rules for opening them and for their results. The
// window's presenter asks here before it opens a dialog and hands over each
// result; this hands the result to the model. What is typed stays in the
// dialog's own field.
//
// - The address and settings dialogs open only while nothing else is up: no
//   dialog, alert or sign-in question. The address dialog opens empty; the
//   settings dialog on a fresh draft of the stored settings.
// - The rename dialog opens on the row's name, unless it is up for that
//   row already, which stays as it is.
// - A result closes its dialog first; then a given address is connected to,
//   a given name stored, and a saved settings change handed to the model
//   and then to `viewersChanged`. Nothing (Cancel) only closes.
// Main thread only.
class MainDialogs final
{
public:
    enum class Shown
    {
        none,
        address,
        rename,
        settings,
    };

    // `viewersChanged` hands a saved settings change to every open viewer.
    MainDialogs(std::shared_ptr<MainModel> model,
                std::function<void(SettingsChange)> viewersChanged = {});

    Shown shown() const { return m_shown; }
    // Whether a dialog, a sign-in question or an alert is up; commands wait
    // then.
    bool onShow() const;

    // Whether the address dialog opens now; it then opens empty.
    bool beginAddress();
    // Whether the settings dialog opens now, on settingsDraft().
    bool beginSettings();
    // Whether a rename dialog opens now for `row`; false while that row's is
    // up.
    bool startRenaming(const DeviceRow& row);

    // The row the rename dialog is for, while it is up.
    const std::optional<DeviceRow>& renaming() const { return m_renaming; }
    const std::shared_ptr<SettingsDraft>& settingsDraft() const { return m_settingsDraft; }

    void addressChosen(const std::optional<std::string>& address);
    void renamed(const std::optional<std::string>& name);
    void settingsDone(const std::optional<SettingsChange>& change);
    // The dialog `which` went some other way (its window closed): only it
    // counts as closed.
    void closed(Shown which);

private:
    const std::shared_ptr<MainModel> m_model;
    const std::function<void(SettingsChange)> m_viewersChanged;
    Shown m_shown = Shown::none;
    std::optional<DeviceRow> m_renaming;
    std::shared_ptr<SettingsDraft> m_settingsDraft;
};

}  // namespace app
