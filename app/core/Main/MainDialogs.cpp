#include "app/core/Main/MainDialogs.hpp"

#include <utility>

#include "kit/Store/SettingsStore.hpp"

#include "app/core/Main/MainModel.hpp"

namespace app {

MainDialogs::MainDialogs(std::shared_ptr<MainModel> model)
    : m_model(std::move(model)),
      m_settingsDraft(std::make_shared<SettingsDraft>(m_model->store()->settings()))
{}

bool MainDialogs::onShow() const
{
    return m_showAddress.get() || m_renaming.get().has_value() || m_showSettings.get() ||
           m_model->askingSomething();
}

void MainDialogs::beginAddress()
{
    if (onShow()) {
        return;
    }
    m_addressDraft.set("");
    m_showAddress.set(true);
}

void MainDialogs::beginSettings()
{
    if (onShow()) {
        return;
    }
    m_settingsDraft.set(std::make_shared<SettingsDraft>(m_model->store()->settings()));
    m_showSettings.set(true);
}

void MainDialogs::startRenaming(const DeviceRow& row)
{
    if (!m_renaming.get() || m_renaming.get()->id != row.id) {
        m_renameDraft.set(row.name);
    }
    m_renaming.set(row);
}

}  // namespace app
