/*
 * Runs each menu command through the Target's callbacks, skipping any callback that is empty.
 */
#include "app/core/AppCommands.hpp"

namespace app {
namespace {

void call(const std::function<void()>& action)
{
    if (action) {
        action();
    }
}

}  // namespace

void AppCommands::about() const { call(m_target.showAbout); }

void AppCommands::settings() const
{
    call(m_target.showMain);
    // The main window is raised first; when a dialog is already up there, the command stops at
    // that, and no settings dialog opens.
    if (m_target.dialogOnShow && m_target.dialogOnShow()) {
        return;
    }
    call(m_target.beginSettings);
}

void AppCommands::connectToAddress() const
{
    call(m_target.showMain);
    if (m_target.dialogOnShow && m_target.dialogOnShow()) {
        return;
    }
    call(m_target.beginAddress);
}

void AppCommands::quit() const { call(m_target.quit); }

}  // namespace app
