/*
 * Tracks which of the main window's dialogs is up and guards each begin call so that a second
 * dialog cannot open over the first. Each result is routed to the model only after its dialog has
 * been marked closed. closed() is the only place where m_shown goes back to none, and it also
 * drops the row being renamed.
 */
#include "app/core/Main/MainDialogs.hpp"

#include <utility>

#include "kit/Store/SettingsStore.hpp"

#include "app/core/Main/MainModel.hpp"

namespace app {

MainDialogs::MainDialogs(std::shared_ptr<MainModel> model,
                         std::function<void(SettingsChange)> viewersChanged)
    : m_model(std::move(model)),
      m_viewersChanged(std::move(viewersChanged)),
      m_settingsDraft(std::make_shared<SettingsDraft>(m_model->store()->settings()))
{}

bool MainDialogs::onShow() const
{
    // A sign-in question or alert shown by the connection blocks dialogs even while m_shown is
    // none.
    return m_shown != Shown::none || m_model->connection().askingSomething();
}

bool MainDialogs::beginAddress()
{
    if (onShow()) {
        return false;
    }
    m_shown = Shown::address;
    return true;
}

bool MainDialogs::beginSettings()
{
    if (onShow()) {
        return false;
    }
    m_settingsDraft = std::make_shared<SettingsDraft>(m_model->store()->settings());
    m_shown = Shown::settings;
    return true;
}

bool MainDialogs::startRenaming(const DeviceRow& row)
{
    // This checks only m_shown. While the rename dialog is up for row A, asking for row B switches
    // it to B. Asking again for A returns false and leaves the dialog as it is.
    const bool renamingOther = m_shown == Shown::rename && m_renaming && m_renaming->id != row.id;
    if (m_shown != Shown::none && !renamingOther) {
        return false;
    }
    m_renaming = row;
    m_shown = Shown::rename;
    return true;
}

void MainDialogs::addressChosen(const std::optional<std::string>& address)
{
    closed(Shown::address);
    if (address) {
        m_model->connection().connect(*address);
    }
}

void MainDialogs::renamed(const std::optional<std::string>& name)
{
    // A rename result is ignored when no rename dialog is up. The address and settings results
    // still act even when their closed() call changes nothing.
    if (m_shown != Shown::rename || !m_renaming) {
        return;
    }
    // The row is copied first because closed() resets m_renaming, and the rename below still needs
    // it.
    const DeviceRow row = *m_renaming;
    closed(Shown::rename);
    if (name) {
        m_model->directory().rename(row, name);
    }
}

void MainDialogs::settingsDone(const std::optional<SettingsChange>& change)
{
    closed(Shown::settings);
    if (change) {
        m_model->settingsChanged(*change);
        if (m_viewersChanged) {
            m_viewersChanged(*change);
        }
    }
}

void MainDialogs::closed(Shown which)
{
    if (m_shown != which) {
        return;
    }
    m_shown = Shown::none;
    m_renaming.reset();
}

}  // namespace app
