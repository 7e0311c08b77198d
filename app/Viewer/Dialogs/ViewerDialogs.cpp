#include "app/Viewer/Dialogs/ViewerDialogs.hpp"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "kit/Util/UserAccount.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Desktop/WindowModal.hpp"
#include "app/Theme/AlertBox.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Dialogs/ChooserIcons.hpp"
#include "app/Viewer/Dialogs/FileChooser.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"
#include "app/core/Viewer/Window/LockConfirmation.hpp"
#include "app/core/Viewer/Window/ShortcutCapture.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

namespace app {
namespace {

// A chooser shows its list's four columns whole at this size.
const QSize kChooserSize(860, 520);

}  // namespace

ViewerDialogs::ViewerDialogs(QWidget& window, std::weak_ptr<ViewerWindowController> controller,
                             QWidget* picture)
    : QObject(&window), m_window(window), m_controller(std::move(controller)), m_picture(picture)
{}

bool ViewerDialogs::dialogUp() const
{
    return std::any_of(m_opened.begin(), m_opened.end(), [](const QPointer<QDialog>& dialog) {
        return dialog && dialog->isVisible();
    });
}

void ViewerDialogs::confirmLock()
{
    const auto controller = m_controller.lock();
    if (!controller || controller->isFinished()) {
        return;
    }
    const auto question = LockConfirmation::about(controller->session()->hostName());
    // The title holds the host's name.
    auto* box = new AlertBox(&m_window, question.title, question.detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel = box->addAnswer(viewerTexts::kCancel, QMessageBox::RejectRole);
    QPushButton* lock = box->addAnswer(viewerTexts::kLock, QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, lock] {
        LockConfirmation::answered(m_controller, box->clickedButton() == lock);
    });
    m_lock = box;
    openTracked(box);
}

void ViewerDialogs::chooseAndSend(SendChoice::Kind kind)
{
    const auto controller = m_controller.lock();
    if (!controller || controller->isFinished() || dialogUp()) {
        return;
    }
    // The folders last chosen in are the open viewers', which outlive them.
    SendChoice::Folders& folders = controller->list().sendFolders();
    const auto choice = SendChoice::of(kind, controller->session()->hostName(),
                                       kit::UserAccount::home().value_or("/"), folders);
    auto* dialog =
        new QFileDialog(&m_window, toQString(choice.title),
                        QFile::decodeName(QByteArray::fromStdString(choice.folder.string())));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    WindowModal::apply(*dialog);
    // Qt's own chooser: the desktop's may ignore the window's modality.
    // Read-only: no new folders, no renaming or deleting from here.
    dialog->setOptions(
        QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly |
        (kind == SendChoice::Kind::folder ? QFileDialog::ShowDirsOnly : QFileDialog::Options()));
    dialog->setFileMode(choice.several ? QFileDialog::ExistingFiles : QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setViewMode(QFileDialog::Detail);
    // Qt's own size cuts the list's columns (name, size, kind, date).
    dialog->resize(dialog->sizeHint().expandedTo(kChooserSize));
    ChooserIcons::share(*dialog);
    FileChooser::fitColumns(*dialog);
    connect(dialog, &QFileDialog::finished, this, [this, dialog, kind, &folders](int result) {
        std::vector<std::filesystem::path> paths;
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) {
                paths.emplace_back(QFile::encodeName(file).toStdString());
            }
        }
        SendChoice::chosen(kind, m_controller, paths, folders);
    });
    m_chooser = dialog;
    openTracked(dialog);
}

void ViewerDialogs::openTracked(QDialog* dialog)
{
    std::erase_if(m_opened, [](const QPointer<QDialog>& gone) { return gone.isNull(); });
    m_opened.emplace_back(dialog);
    // A menu of the toolbar leaves the window's focus at the control it
    // opened from.
    connect(dialog, &QDialog::finished, this,
            [this, opener = QPointer<QWidget>(m_window.focusWidget())] { giveFocusBack(opener); });
    dialog->open();
}

void ViewerDialogs::giveFocusBack(QWidget* opener)
{
    // Given to the picture always, the focus left a toolbar control in View
    // only: Return then did nothing, and Tab began again at the first one.
    const bool reachable = opener != nullptr && opener != m_picture &&
                           opener->isVisibleTo(&m_window) && opener->isEnabled() &&
                           (opener->focusPolicy() & Qt::TabFocus) != 0;
    if (!reachable) {
        if (m_picture) {
            m_picture->setFocus(Qt::OtherFocusReason);
        }
    } else if (auto* button = qobject_cast<FluentButton*>(opener)) {
        button->takeFocus();
    } else {
        opener->setFocus(Qt::OtherFocusReason);
    }
}

void ViewerDialogs::endAll()
{
    // A dialog's ending may open or end another: the list is taken first.
    const auto opened = std::exchange(m_opened, {});
    for (const QPointer<QDialog>& dialog : opened) {
        if (dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

void ViewerDialogs::showDisconnected(const std::string& title, const std::string& reason)
{
    // The host's own words: shown as they are, never as markup or a link.
    auto* box = new AlertBox(&m_window, title, reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = box->addOk();
    m_message = box;
    connect(box, &QMessageBox::finished, this, [this, box, ok] {
        if (const auto controller = m_controller.lock()) {
            controller->disconnectedMessageEnded(box->clickedButton() == ok);
        }
    });
    openTracked(box);
}

void ViewerDialogs::explainShortcutCapture()
{
    if (m_explanation) {
        return;
    }
    auto* box =
        new AlertBox(&m_window, ShortcutCapture::kExplainTitle, ShortcutCapture::kExplainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addOk();
    m_explanation = box;
    openTracked(box);
}

}  // namespace app
