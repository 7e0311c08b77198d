/*
 * Keeps at most one of each dialog and alert on show. The password, alert and identity views
 * follow model subscriptions, and each one remembers the id of the question it shows. A repeated
 * notification for that same id leaves the view alone, and an answer is passed on only while the
 * model still holds that id. The address, rename and settings dialogs open when asked, if
 * MainDialogs allows it. takeDown disconnects a dialog before rejecting it, so the dialog's
 * finished handler runs only when the dialog goes some other way.
 */
#include "app/Main/MainPresenter.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "app/Desktop/WindowSystem.hpp"
#include "app/Main/Dialogs.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Theme/AlertBox.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Main/DialogRules.hpp"
#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {
namespace {

// An alert of the main window: plain text, window-modal, its title the
// window's.
AlertBox* makeAlert(QWidget& window, const std::string& title, const std::string& message)
{
    auto* box = new AlertBox(&window, {}, message);
    box->setWindowTitle(toQString(title));
    return box;
}

}  // namespace

// The window is the QObject parent, so the presenter is deleted along with the window.
MainPresenter::MainPresenter(std::shared_ptr<MainModel> model, QWidget& window,
                             std::function<void(SettingsChange)> viewersChanged)
    : QObject(&window),
      m_model(std::move(model)),
      m_window(window),
      m_dialogs(std::make_unique<MainDialogs>(m_model, std::move(viewersChanged)))
{
    ConnectFlow& connection = m_model->connection();
    m_watches.push_back(
        connection.prompts().password().subscribe([this](const auto&) { showPassword(); }));
    m_watches.push_back(connection.alert().subscribe([this](const auto&) { showAlert(); }));
    m_watches.push_back(
        connection.prompts().identity().subscribe([this](const auto&) { showIdentity(); }));
    // Anything the model already holds when the presenter is built is shown now, without waiting
    // for a change.
    showPassword();
    showAlert();
    showIdentity();
}

MainPresenter::~MainPresenter() = default;

template <class Dialog>
void MainPresenter::takeDown(QPointer<Dialog>& dialog)
{
    // The pointer is cleared first, and every connection from the dialog to this presenter is cut.
    // done() then emits finished with no handler listening, so no question is cancelled and
    // MainDialogs is not told the dialog closed. Deletion is deferred because this may run inside
    // the dialog's own callback.
    if (Dialog* shown = dialog.data()) {
        dialog = nullptr;
        disconnect(shown, nullptr, this, nullptr);
        shown->done(QDialog::Rejected);
        shown->deleteLater();
    }
}

void MainPresenter::showPassword()
{
    PromptCenter& prompts = m_model->connection().prompts();
    const std::optional<PasswordRequest> request = prompts.password().get();
    // If the same question's dialog is already up, for example question "a" notified again, the
    // dialog stays as it is.
    if (request && m_password && m_passwordId == request->id) {
        return;
    }
    if (m_password) {
        takeDown(m_password);
        // A dialog that goes away releases its own question, unless answered.
        prompts.cancelPassword(m_passwordId);
    }
    m_passwordId.reset();
    // With no question pending, nothing is shown and the id stays cleared.
    if (!request) {
        return;
    }
    const std::string id = request->id;
    m_passwordId = id;
    auto* dialog = new PasswordDialog(
        request->question,
        [this, id](std::optional<kit::PasswordAnswer> answer) {
            PromptCenter& center = m_model->connection().prompts();
            // A stale dialog whose question has been replaced must not answer the new one, so the
            // answer goes through only if the ids still match.
            if (center.password().get() && center.password().get()->id == id) {
                center.answerPassword(answer);
            }
        },
        &m_window);
    m_password = dialog;
    connect(dialog, &QDialog::finished, this, [this, id] {
        // Taken away some other way: only its own question is cancelled.
        m_password = nullptr;
        m_model->connection().prompts().cancelPassword(id);
    });
    dialog->open();
}

void MainPresenter::open(QDialog* dialog, QPointer<QDialog>& kept, MainDialogs::Shown which)
{
    kept = dialog;
    // kept refers to a member of this presenter, and the connection's context is this presenter,
    // so the reference is valid whenever the handler runs.
    connect(dialog, &QDialog::finished, this, [this, &kept, which] {
        // Taken away some other way than by its own answer.
        kept = nullptr;
        m_dialogs->closed(which);
    });
    dialog->open();
}

void MainPresenter::beginAddress(QWidget* openedFrom)
{
    // MainDialogs decides whether the dialog may open. On false nothing is created.
    if (!m_dialogs->beginAddress()) {
        return;
    }
    open(new AddressDialog(
             {}, {},
             [this, from = QPointer<QWidget>(openedFrom)](std::optional<std::string> address) {
                 // The dialog is taken down before the address is handed on, so its finished
                 // handler does not also report that it closed.
                 takeDown(m_address);
                 m_dialogs->addressChosen(address);
                 // Only a cancel sends the keyboard back to the viewer. A chosen address leaves
                 // the focus to whatever the connection does next.
                 if (!address) {
                     giveKeyboardBack(from);
                 }
             },
             &m_window),
         m_address, MainDialogs::Shown::address);
}

void MainPresenter::giveKeyboardBack(const QPointer<QWidget>& window)
{
    // A Wayland compositor gives the keys back by itself, and marks a window
    // that asks for them urgent instead.
    if (window == nullptr || window == m_window.window() || !window->isVisible() ||
        WindowSystem::wayland()) {
        return;
    }
    // The window is raised before it is activated, so it comes to the front as well as taking the
    // keys.
    window->raise();
    window->activateWindow();
}

void MainPresenter::startRenaming(const DeviceRow& row)
{
    if (!m_dialogs->startRenaming(row)) {
        return;
    }
    // A dialog for another row gives way without answering.
    takeDown(m_rename);
    open(new RenameDialog(
             row.name, row.ownName, {},
             [this](std::optional<std::string> name) {
                 takeDown(m_rename);
                 m_dialogs->renamed(name);
             },
             &m_window),
         m_rename, MainDialogs::Shown::rename);
}

void MainPresenter::beginSettings(QWidget* openedFrom)
{
    if (!m_dialogs->beginSettings()) {
        return;
    }
    open(new SettingsView(
             m_model->store(), m_dialogs->settingsDraft(),
             [this, from = QPointer<QWidget>(openedFrom)](std::optional<SettingsChange> change) {
                 // The same order as the address dialog: the dialog is taken down, then the result
                 // goes to MainDialogs, then a cancel hands the keyboard back.
                 takeDown(m_settings);
                 m_dialogs->settingsDone(change);
                 if (!change) {
                     giveKeyboardBack(from);
                 }
             },
             &m_window),
         m_settings, MainDialogs::Shown::settings);
}

void MainPresenter::showAlert()
{
    const auto& alert = m_model->connection().alert().get();
    if (alert && m_alert && m_alertId == alert->id) {
        return;
    }
    takeDown(m_alert);
    m_alertId.reset();
    if (!alert) {
        return;
    }
    // The alert is copied, so the handler keeps its id and action even after the model's alert
    // changes.
    const MessageAlert shown = *alert;
    m_alertId = shown.id;
    AlertBox* box = makeAlert(m_window, shown.title, shown.message);
    QPushButton* action = nullptr;
    // With an action, the alert offers the action button, which is the default, plus Cancel.
    // Otherwise it offers only OK.
    if (shown.action) {
        action = box->addAnswer(shown.action->title, QMessageBox::AcceptRole);
        box->addAnswer(mainTexts::kCancel, QMessageBox::RejectRole);
        box->setDefaultButton(action);
    } else {
        box->addOk();
    }
    m_alert = box;
    connect(box, &QDialog::finished, this, [this, box, action, shown] {
        m_alert = nullptr;
        // ran is true only when the action button itself was clicked. Cancel, Escape or closing
        // the alert give false.
        const bool ran = action != nullptr && box->clickedButton() == action;
        box->deleteLater();
        const auto& current = m_model->connection().alert().get();
        // A newer alert with a different id is left in place and is not cleared by an old box.
        if (!current || current->id != shown.id) {
            return;
        }
        // Cleared first, so that an action that raises another alert shows it.
        m_model->connection().alert().replace(std::nullopt);
        // The action runs only if it has a callable run.
        if (ran && shown.action->run) {
            shown.action->run();
        }
    });
    box->open();
}

void MainPresenter::showIdentity()
{
    PromptCenter& prompts = m_model->connection().prompts();
    const auto& request = prompts.identity().get();
    if (request && m_identity && m_identityId == request->id) {
        return;
    }
    takeDown(m_identity);
    m_identityId.reset();
    if (!request) {
        return;
    }
    const std::string id = request->id;
    m_identityId = id;
    const kit::IdentityQuestion& question = request->question;
    AlertBox* box = makeAlert(m_window, mainTexts::identityTitle(question),
                              mainTexts::identityMessage(question));
    QPushButton* yes = box->addAnswer(mainTexts::kYes, QMessageBox::YesRole);
    QPushButton* no = box->addAnswer(mainTexts::kNo, QMessageBox::NoRole);
    // Escape answers No. Return picks yes or no depending on the question's rule.
    box->setEscapeButton(no);
    box->setDefaultButton(dialogs::identityDefaultsToYes(question) ? yes : no);
    m_identity = box;
    connect(box, &QDialog::finished, this, [this, box, yes, id] {
        m_identity = nullptr;
        // Trust is given only by clicking Yes. Any other way of closing the box answers false.
        const bool trust = box->clickedButton() == yes;
        box->deleteLater();
        PromptCenter& center = m_model->connection().prompts();
        // As with the password, the answer is given only while this same identity question is
        // still pending.
        if (center.identity().get() && center.identity().get()->id == id) {
            center.answerIdentity(trust);
        }
    });
    box->open();
}

}  // namespace app
