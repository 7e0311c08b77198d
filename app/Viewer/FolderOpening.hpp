#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>

class QWidget;

namespace app {

class AlertBox;

// Opens folders in the desktop's file manager for a viewer window, and
// tells the person when that fails: the desktop may have no program for
// folders, and then nothing would happen at all. Main thread only.
class FolderOpening
{
public:
    FolderOpening() = delete;

    // Hands a folder's address to the desktop; false when nothing took it.
    using Launcher = std::function<bool(const QUrl& address)>;
    // QDesktopServices::openUrl.
    static bool launch(const QUrl& address);

    // Opens `folder` with `launcher`; when it fails, shows a window-modal
    // message on `window` (deleted on close) and gives it, else null.
    static AlertBox* open(const std::filesystem::path& folder, QWidget& window,
                          const Launcher& launcher = &FolderOpening::launch);
};

}  // namespace app
