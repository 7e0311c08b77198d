/*
 * Opens the viewer window's dialogs with open() on the window, each deleted when it closes and
 * kept in a member so a later call can reject it while it is up. Each dialog's finished signal
 * carries its answer on: the lock question and the file chooser pass it to LockConfirmation and
 * SendChoice together with the weak controller, and the disconnected message goes to the
 * controller while it still exists. The commands first lock the controller and return at once when
 * it is gone or finished.
 */
#include "app/Viewer/ViewerDialogs.hpp"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <utility>
#include <vector>

#include "kit/Viewer/RemoteSession.hpp"

#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/WindowModal.hpp"
#include "app/core/Viewer/LockConfirmation.hpp"
#include "app/core/Viewer/ShortcutTap.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"
#include "app/core/Viewer/ViewerWindowController.hpp"

namespace app {

ViewerDialogs::ViewerDialogs(QWidget& window, std::weak_ptr<ViewerWindowController> controller,
                             QWidget* focusAfter)
    : QObject(&window),
      m_window(window),
      m_controller(std::move(controller)),
      m_focusAfter(focusAfter)
{}

bool ViewerDialogs::dialogUp() const
{
    // Every QDialog child of the window counts, not only those opened here; visible non-modal
    // dialogs are ignored.
    for (const QDialog* dialog : m_window.findChildren<QDialog*>()) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) {
            return true;
        }
    }
    return false;
}

void ViewerDialogs::confirmLock()
{
    const auto controller = m_controller.lock();
    // With no live controller, or a finished one, nothing opens, so no question outlives the
    // session.
    if (!controller || controller->isFinished()) {
        return;
    }
    const auto question = LockConfirmation::about(controller->session()->hostName());
    auto* box = new QMessageBox(&m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    WindowModal::apply(*box);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(toQString(question.title));
    // The title holds the host's name.
    PeerText::setMessage(*box, question.title, question.detail);
    QPushButton* cancel = box->addButton(toQString(viewerTexts::kCancel), QMessageBox::RejectRole);
    QPushButton* lock = box->addButton(toQString(viewerTexts::kLock), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape locks.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Any close other than a click on Lock, including a reject from endAll, leaves clickedButton
    // unequal to lock and answers no.
    connect(box, &QMessageBox::finished, this, [this, box, lock] {
        LockConfirmation::answered(m_controller, box->clickedButton() == lock);
    });
    m_lock = box;
    box->open();
}

void ViewerDialogs::chooseAndSend(SendChoice::Kind kind)
{
    const auto controller = m_controller.lock();
    // Unlike confirmLock, the chooser also stays shut while any modal dialog is up on the window.
    if (!controller || controller->isFinished() || dialogUp()) {
        return;
    }
    const auto choice = SendChoice::of(kind, controller->session()->hostName());
    auto* dialog = new QFileDialog(&m_window, toQString(choice.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    WindowModal::apply(*dialog);
    // Qt's own chooser: the desktop's may ignore the window's modality.
    // Read-only: no new folders, no renaming or deleting from here.
    dialog->setOptions(
        QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly |
        (kind == SendChoice::Kind::folder ? QFileDialog::ShowDirsOnly : QFileDialog::Options()));
    // Files mode picks several existing files; otherwise one directory is picked.
    dialog->setFileMode(choice.several ? QFileDialog::ExistingFiles : QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        std::vector<std::filesystem::path> paths;
        // A cancelled chooser still reports, with an empty list of paths.
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) {
                // encodeName gives the name in the local file-system encoding before it becomes a
                // path.
                paths.emplace_back(QFile::encodeName(file).toStdString());
            }
        }
        SendChoice::chosen(m_controller, paths);
        // The focus goes back to `focusAfter` only if that widget still exists.
        if (m_focusAfter) {
            m_focusAfter->setFocus(Qt::OtherFocusReason);
        }
    });
    m_chooser = dialog;
    dialog->open();
}

void ViewerDialogs::endAll()
{
    // reject() closes each dialog with a Rejected result, so its finished handler still runs and
    // reports a refusal.
    if (m_chooser) {
        m_chooser->reject();
    }
    if (m_lock) {
        m_lock->reject();
    }
}

void ViewerDialogs::showDisconnected(const std::string& title, const std::string& reason)
{
    auto* box = new QMessageBox(&m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    WindowModal::apply(*box);
    // The host's own words: shown as they are, never as markup or a link.
    PeerText::setMessage(*box, title, reason);
    box->setStandardButtons(QMessageBox::Ok);
    m_message = box;
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (const auto controller = m_controller.lock()) {
            // Only Ok counts as acknowledged; a reject from endDisconnected passes false.
            controller->disconnectedMessageEnded(result == QMessageBox::Ok);
        }
    });
    box->open();
}

void ViewerDialogs::endDisconnected()
{
    if (m_message) {
        m_message->reject();
    }
}

void ViewerDialogs::explainShortcutCapture()
{
    // While m_explanation still points at a box, another call opens none.
    if (m_explanation) {
        return;
    }
    auto* box = new QMessageBox(&m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    WindowModal::apply(*box);
    PeerText::setMessage(*box, ShortcutTap::kExplainTitle, ShortcutTap::kExplainText);
    box->setStandardButtons(QMessageBox::Ok);
    m_explanation = box;
    box->open();
}

}  // namespace app
