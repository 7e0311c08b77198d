#pragma once

#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>

class QWidget;

namespace app {

class AlertBox;

// Opens folders in the desktop's file manager for a viewer window, and tells
// the person when that does not happen: the folder is not there, the desktop
// has no program to open anything, or its opener ends in failure (no program
// for folders, or the one it ran failed). Main thread only.
class FolderOpening
{
public:
    FolderOpening() = delete;

    // Called once, on the main thread, with whether the folder opened.
    using Done = std::function<void(bool opened)>;
    // Hands a folder's address to the desktop; `done` says how that went.
    using Launcher = std::function<void(const QUrl& address, Done done)>;

    // How long the desktop's opener may run and still fail: xdg-open waits
    // for some file managers until their window closes, so one still
    // running by then has shown the folder.
    static constexpr std::chrono::milliseconds kOpenerVerdict{10'000};

    // xdg-open, waited for without blocking: it fails when it cannot start,
    // ends with another status than 0, or is killed within `verdict` (a
    // shorter one only in tests). It is parented to the application, not to
    // a window, so closing the viewer never stops a file manager it runs;
    // one still running at its verdict, or when the application is about to
    // quit, is let go, so that quitting does not stop it either. Once the
    // application is about to quit, `done` is never called: there is no one
    // left to tell. Without xdg-open, QDesktopServices::openUrl answers at
    // once.
    static void launch(const QUrl& address, Done done,
                       std::chrono::milliseconds verdict = kOpenerVerdict);

    // Opens `folder` with `launcher`; when the folder is missing, or the
    // launcher says it did not open, shows a window-modal message on
    // `window` (deleted on close), unless the window has gone by then.
    static void open(
        const std::filesystem::path& folder, QWidget& window,
        const Launcher& launcher = [](const QUrl& address, Done done) {
            launch(address, std::move(done));
        });
};

}  // namespace app
