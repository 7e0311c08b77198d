#include "app/Viewer/FolderOpening.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QWidget>

#include "app/Theme/AlertBox.hpp"
#include "app/core/Viewer/Window/FolderFailure.hpp"

namespace app {

bool FolderOpening::launch(const QUrl& address) { return QDesktopServices::openUrl(address); }

AlertBox* FolderOpening::open(const std::filesystem::path& folder, QWidget& window,
                              const Launcher& launcher)
{
    const QUrl address =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder.string())));
    if (launcher && launcher(address)) {
        return nullptr;
    }
    const auto failure = FolderFailure::about(folder);
    auto* box = new AlertBox(&window, failure.title, failure.detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addOk();
    box->open();
    return box;
}

}  // namespace app
