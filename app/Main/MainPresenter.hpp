#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Util/Subscription.hpp"

#include "app/core/Settings/SettingsDraft.hpp"

namespace app {

class MainModel;
class MainDialogs;

// Owns which of the main window's dialogs is open (MainDialogs) and opens and
// closes the four dialogs and two alerts: the password sheet while the prompt
// centre holds a password question (one sheet per question, cancelling only
// its own when it goes away), the address, rename and settings dialogs while
// its MainDialogs asks for them, the message alert while the model holds one,
// and the identity alert while the prompt centre holds that question. Each sheet clears its state
// before its result is acted on. Every one is a window-modal dialog of the
// main window. Main thread only.
class MainPresenter final : public QObject
{
    Q_OBJECT
public:
    // `viewersChanged` hands a saved settings change to every open viewer,
    // after the model.
    MainPresenter(std::shared_ptr<MainModel> model, QWidget& window,
                  std::function<void(SettingsChange)> viewersChanged);
    ~MainPresenter() override;

    // Which sheet is open and what is typed in it; the view, the list and
    // the menu commands ask it for a sheet.
    const std::shared_ptr<MainDialogs>& dialogs() const { return m_dialogs; }

    // What is on show now, for tests; null when nothing.
    QDialog* passwordDialog() const { return m_password; }
    QDialog* addressDialog() const { return m_address; }
    QDialog* renameDialog() const { return m_rename; }
    QDialog* settingsDialog() const { return m_settings; }
    QMessageBox* messageAlert() const { return m_alert; }
    QMessageBox* identityAlert() const { return m_identity; }

private:
    void showPassword();
    void showAddress();
    void showRename();
    void showSettings();
    void showAlert();
    void showIdentity();
    // Takes a dialog down without its cancel running.
    template <class Dialog>
    void takeDown(QPointer<Dialog>& dialog);

    const std::shared_ptr<MainModel> m_model;
    QWidget& m_window;
    const std::function<void(SettingsChange)> m_viewersChanged;
    const std::shared_ptr<MainDialogs> m_dialogs;
    QPointer<QDialog> m_password;
    std::optional<std::string> m_passwordId;
    QPointer<QDialog> m_address;
    QPointer<QDialog> m_rename;
    std::optional<std::string> m_renameId;
    QPointer<QDialog> m_settings;
    QPointer<QMessageBox> m_alert;
    std::optional<std::string> m_alertId;
    QPointer<QMessageBox> m_identity;
    std::optional<std::string> m_identityId;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
