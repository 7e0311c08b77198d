#include "app/Viewer/FolderOpening.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <system_error>
#include <utility>

#include "app/Theme/AlertBox.hpp"
#include "app/core/Viewer/Window/FolderFailure.hpp"

namespace app {

namespace {

void tell(const FolderFailure& failure, QWidget& window)
{
    auto* box = new AlertBox(&window, failure.title, failure.detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addOk();
    box->open();
}

// An opener still running at its verdict, or at quit, belongs to the file
// manager it started: it leaves the application's children, whose
// destruction at quit would kill it (and have Qt warn of a process destroyed
// while running). It stays reachable from here until it ends, when it is
// reaped and deleted.
void letGo(QProcess& process)
{
    if (process.state() == QProcess::NotRunning || process.parent() == nullptr) {
        return;
    }
    static auto* const letGoOpeners = new QSet<QProcess*>();
    process.setParent(nullptr);
    letGoOpeners->insert(&process);
    QObject::connect(&process, &QObject::destroyed, [&process] { letGoOpeners->remove(&process); });
}

}  // namespace

void FolderOpening::launch(const QUrl& address, Done done, std::chrono::milliseconds verdict)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(QDesktopServices::openUrl(address));
        return;
    }
    // QDesktopServices says it opened once xdg-open has started, however it
    // ends; its exit status is the answer.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto pending = std::make_shared<Done>(std::move(done));
    const auto answer = [pending](bool opened) {
        if (*pending) {
            std::exchange(*pending, nullptr)(opened);
        }
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             answer(false);
                             process->deleteLater();
                         }
                     });
    QTimer::singleShot(verdict, process, [process, answer] {
        answer(true);
        letGo(*process);
    });
    // Past the event loop's end no message can be shown (the windows go, and
    // then the application itself), and the application's end would kill an
    // opener still waiting for its file manager.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                     [process, pending] {
                         *pending = nullptr;
                         letGo(*process);
                     });
    process->start(opener, {address.toLocalFile()});
}

void FolderOpening::open(const std::filesystem::path& folder, QWidget& window,
                         const Launcher& launcher)
{
    // Handed a missing folder, the opener only fails, and the message would
    // blame the file manager.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        tell(FolderFailure::missing(folder), window);
        return;
    }
    const QUrl address =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder.string())));
    launcher(address, [folder, target = QPointer<QWidget>(&window)](bool opened) {
        if (!opened && target) {
            tell(FolderFailure::about(folder), *target);
        }
    });
}

}  // namespace app
