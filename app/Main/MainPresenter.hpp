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

#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace app {

class MainModel;

// Opens and closes the main window's dialogs and alerts, each a
// window-modal dialog of the main window. The address, rename and settings
// dialogs open when asked (the buttons, the menu commands, the list and its
// row menu ask), as their rules in MainDialogs allow, and hand their results
// to it. The password dialog is up while the prompt centre holds a password
// question (one dialog per question, cancelling only its own when it goes
// away), the message alert while the model holds one, and the identity
// alert while the prompt centre holds that question. Each dialog is taken
// down before its result is acted on. Main thread only.
class MainPresenter final : public QObject
{
    Q_OBJECT
public:
    // `viewersChanged` hands a saved settings change to every open viewer,
    // after the model.
    MainPresenter(std::shared_ptr<MainModel> model, QWidget& window,
                  std::function<void(SettingsChange)> viewersChanged);
    ~MainPresenter() override;

    // "Connect to address…" and its menu command: an empty address dialog,
    // unless something is up. A command given in a viewer (`openedFrom`)
    // brought the main window forward for it: a cancel gives that viewer the
    // keyboard back, as a Wayland compositor does by itself (an X11 window
    // manager leaves it with the main window).
    void beginAddress(QWidget* openedFrom = nullptr);
    // "Settings…" and its menu command: the settings dialog on a fresh draft
    // of the stored settings, unless something is up; `openedFrom` as for
    // beginAddress().
    void beginSettings(QWidget* openedFrom = nullptr);
    // F2 and the row menu's Rename: the rename dialog for `row`.
    void startRenaming(const DeviceRow& row);

    // Which dialog is open and what is typed in it.
    const MainDialogs& dialogs() const { return *m_dialogs; }

    // What is on show now, for tests; null when nothing.
    QDialog* passwordDialog() const { return m_password; }
    QDialog* addressDialog() const { return m_address; }
    QDialog* renameDialog() const { return m_rename; }
    QDialog* settingsDialog() const { return m_settings; }
    QMessageBox* messageAlert() const { return m_alert; }
    QMessageBox* identityAlert() const { return m_identity; }

private:
    void showPassword();
    // Opens `dialog`, which the presenter keeps in `kept` until it goes; its
    // going some other way tells MainDialogs that `which` closed.
    void open(QDialog* dialog, QPointer<QDialog>& kept, MainDialogs::Shown which);
    // A dialog opened from `window` was cancelled: `window` has the
    // keyboard again, in front.
    void giveKeyboardBack(const QPointer<QWidget>& window);
    void showAlert();
    void showIdentity();
    // Takes a dialog down without its cancel running.
    template <class Dialog>
    void takeDown(QPointer<Dialog>& dialog);

    const std::shared_ptr<MainModel> m_model;
    QWidget& m_window;
    const std::unique_ptr<MainDialogs> m_dialogs;
    QPointer<QDialog> m_password;
    std::optional<std::string> m_passwordId;
    QPointer<QDialog> m_address;
    QPointer<QDialog> m_rename;
    QPointer<QDialog> m_settings;
    QPointer<QMessageBox> m_alert;
    std::optional<std::string> m_alertId;
    QPointer<QMessageBox> m_identity;
    std::optional<std::string> m_identityId;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
