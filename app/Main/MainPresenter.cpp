#include "app/Main/MainPresenter.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "kit/Store/SettingsStore.hpp"

#include "app/Main/Dialogs.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/WindowModal.hpp"
#include "app/core/Main/DialogRules.hpp"
#include "app/core/Main/MainDialogs.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {
namespace {

// An alert of the main window: plain text, window-modal.
QMessageBox* makeAlert(QWidget& window, const std::string& title, const std::string& message)
{
    auto* box = new QMessageBox(&window);
    WindowModal::apply(*box);
    box->setWindowTitle(toQString(title));
    PeerText::setMessage(*box, message);
    return box;
}

}  // namespace

MainPresenter::MainPresenter(std::shared_ptr<MainModel> model, QWidget& window,
                             std::function<void(SettingsChange)> viewersChanged)
    : QObject(&window),
      m_model(std::move(model)),
      m_window(window),
      m_viewersChanged(std::move(viewersChanged)),
      m_dialogs(std::make_shared<MainDialogs>(m_model))
{
    MainModel& m = *m_model;
    m_watches.push_back(m.prompts().password().subscribe([this](const auto&) { showPassword(); }));
    m_watches.push_back(m_dialogs->showAddress().subscribe([this](const auto&) { showAddress(); }));
    m_watches.push_back(m_dialogs->renaming().subscribe([this](const auto&) { showRename(); }));
    m_watches.push_back(
        m_dialogs->showSettings().subscribe([this](const auto&) { showSettings(); }));
    m_watches.push_back(m.alert().subscribe([this](const auto&) { showAlert(); }));
    m_watches.push_back(m.prompts().identity().subscribe([this](const auto&) { showIdentity(); }));
    showPassword();
    showAddress();
    showRename();
    showSettings();
    showAlert();
    showIdentity();
}

MainPresenter::~MainPresenter() = default;

template <class Dialog>
void MainPresenter::takeDown(QPointer<Dialog>& dialog)
{
    if (Dialog* shown = dialog.data()) {
        dialog = nullptr;
        disconnect(shown, nullptr, this, nullptr);
        shown->done(QDialog::Rejected);
        shown->deleteLater();
    }
}

void MainPresenter::showPassword()
{
    PromptCenter& prompts = m_model->prompts();
    const std::optional<PasswordRequest> request = prompts.password().get();
    if (request && m_password && m_passwordId == request->id) {
        return;
    }
    if (m_password) {
        takeDown(m_password);
        // A sheet that goes away releases its own question, unless answered.
        prompts.cancelPassword(m_passwordId);
    }
    m_passwordId.reset();
    if (!request) {
        return;
    }
    const std::string id = request->id;
    m_passwordId = id;
    auto* sheet = new PasswordSheet(
        request->question,
        [this, id](std::optional<kit::PasswordAnswer> answer) {
            PromptCenter& center = m_model->prompts();
            if (center.password().get() && center.password().get()->id == id) {
                center.answerPassword(answer);
            }
        },
        &m_window);
    m_password = sheet;
    connect(sheet, &QDialog::finished, this, [this, id] {
        // Taken away some other way: only its own question is cancelled.
        m_password = nullptr;
        m_model->prompts().cancelPassword(id);
    });
    sheet->open();
}

void MainPresenter::showAddress()
{
    if (!m_dialogs->showAddress().get()) {
        takeDown(m_address);
        return;
    }
    if (m_address) {
        return;
    }
    auto* sheet = new AddressSheet(
        m_dialogs->addressDraft().get(),
        [this](const std::string& text) { m_dialogs->addressDraft().set(text); },
        [this](std::optional<std::string> address) {
            m_dialogs->showAddress().set(false);
            if (address) {
                m_model->connect(*address);
            }
        },
        &m_window);
    m_address = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_address = nullptr;
        m_dialogs->showAddress().set(false);
    });
    sheet->open();
}

void MainPresenter::showRename()
{
    const auto& row = m_dialogs->renaming().get();
    if (row && m_rename && m_renameId == row->id) {
        return;
    }
    takeDown(m_rename);
    m_renameId.reset();
    if (!row) {
        return;
    }
    const DeviceRow target = *row;
    m_renameId = target.id;
    auto* sheet = new RenameSheet(
        m_dialogs->renameDraft().get(), target.ownName,
        [this](const std::string& text) { m_dialogs->renameDraft().set(text); },
        [this, target](std::optional<std::string> name) {
            m_dialogs->renaming().set(std::nullopt);
            if (name) {
                m_model->rename(target, name);
            }
        },
        &m_window);
    m_rename = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_rename = nullptr;
        m_dialogs->renaming().set(std::nullopt);
    });
    sheet->open();
}

void MainPresenter::showSettings()
{
    MainModel& m = *m_model;
    if (!m_dialogs->showSettings().get()) {
        takeDown(m_settings);
        return;
    }
    if (m_settings) {
        return;
    }
    auto draft = m_dialogs->settingsDraft().get();
    if (!draft) {
        draft = std::make_shared<SettingsDraft>(m.store()->settings());
        m_dialogs->settingsDraft().set(draft);
    }
    auto* sheet = new SettingsView(
        m.store(), draft,
        [this](std::optional<SettingsChange> change) {
            m_dialogs->showSettings().set(false);
            if (change) {
                m_model->settingsChanged(*change);
                if (m_viewersChanged) {
                    m_viewersChanged(*change);
                }
            }
        },
        &m_window);
    m_settings = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_settings = nullptr;
        m_dialogs->showSettings().set(false);
    });
    sheet->open();
}

void MainPresenter::showAlert()
{
    MainModel& m = *m_model;
    const auto& alert = m.alert().get();
    if (alert && m_alert && m_alertId == alert->id) {
        return;
    }
    takeDown(m_alert);
    m_alertId.reset();
    if (!alert) {
        return;
    }
    const MessageAlert shown = *alert;
    m_alertId = shown.id;
    QMessageBox* box = makeAlert(m_window, shown.title, shown.message);
    QPushButton* action = nullptr;
    if (shown.action) {
        action = box->addButton(plainTitle(shown.action->title), QMessageBox::AcceptRole);
        box->addButton(plainTitle(mainTexts::kCancel), QMessageBox::RejectRole);
        box->setDefaultButton(action);
    } else {
        box->setDefaultButton(box->addButton(plainTitle(mainTexts::kOk), QMessageBox::AcceptRole));
    }
    m_alert = box;
    connect(box, &QDialog::finished, this, [this, box, action, shown] {
        m_alert = nullptr;
        const bool ran = action != nullptr && box->clickedButton() == action;
        box->deleteLater();
        const auto& current = m_model->alert().get();
        if (!current || current->id != shown.id) {
            return;
        }
        // Cleared first, so that an action that raises another alert shows it.
        m_model->alert().replace(std::nullopt);
        if (ran && shown.action->run) {
            shown.action->run();
        }
    });
    box->open();
}

void MainPresenter::showIdentity()
{
    PromptCenter& prompts = m_model->prompts();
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
    QMessageBox* box = makeAlert(m_window, mainTexts::identityTitle(question),
                                 mainTexts::identityMessage(question));
    QPushButton* yes = box->addButton(plainTitle(mainTexts::kYes), QMessageBox::YesRole);
    QPushButton* no = box->addButton(plainTitle(mainTexts::kNo), QMessageBox::NoRole);
    box->setEscapeButton(no);
    box->setDefaultButton(dialogs::identityDefaultsToYes(question) ? yes : no);
    m_identity = box;
    connect(box, &QDialog::finished, this, [this, box, yes, id] {
        m_identity = nullptr;
        const bool trust = box->clickedButton() == yes;
        box->deleteLater();
        PromptCenter& center = m_model->prompts();
        if (center.identity().get() && center.identity().get()->id == id) {
            center.answerIdentity(trust);
        }
    });
    box->open();
}

}  // namespace app
