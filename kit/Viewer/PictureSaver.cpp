/*
 * Saves screen pictures and encodes them as PNG on detached worker threads, so the main thread
 * only hands over a hold on the painted buffer. Both save() and png() build a lambda that copies
 * the pixels with takePixels, which also releases the hold, then encodes them and posts the result
 * back through the executor. spawn() starts each lambda on a worker and keeps its handle, so
 * wait() can wait for all of them. m_saving is set by save() and cleared only by saved() on the
 * main thread, which is what keeps saves to one at a time; png() never touches it, so several
 * encodings may run together.
 */
#include "kit/Viewer/PictureSaver.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/PageBuffer.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/ScreenPicture.hpp"
#include "kit/Viewer/SessionStatusLine.hpp"

namespace kit {
namespace {

constexpr const char* kThreadName = "Tollivane picture";

// A private copy of one picture, with 4 bytes for each pixel, in the layout that copyPixels
// writes.
struct Pixels
{
    PageBuffer bgra;
    int width = 0;
    int height = 0;
};

// Copies the held picture into memory of its own, given back when the copy
// goes, and lets the buffer go, so the painter may use it again while the
// copy is encoded. Throws std::bad_alloc.
Pixels takePixels(PixelSurface::Hold& picture)
{
    const PixelSurface& surface = *picture.surface();
    // The size is multiplied as std::size_t, not int, so large screens do not overflow. For
    // example, 3840 x 2160 needs 3840*4*2160 = 33,177,600 bytes.
    Pixels pixels{PageBuffer(static_cast<std::size_t>(surface.width()) * 4 *
                             static_cast<std::size_t>(surface.height())),
                  surface.width(), surface.height()};
    surface.copyPixels({pixels.bgra.data(), pixels.bgra.size()});
    // The hold is let go only after the copy is complete, so the painter cannot reuse the buffer
    // while it is still being read.
    picture.release();
    return pixels;
}

}  // namespace

std::shared_ptr<PictureSaver> PictureSaver::create(std::shared_ptr<MainExecutor> executor,
                                                   std::weak_ptr<SessionStatusLine> statusLine,
                                                   std::string hostName,
                                                   std::filesystem::path folder)
{
    return std::make_shared<PictureSaver>(PassKey{}, std::move(executor), std::move(statusLine),
                                          std::move(hostName), std::move(folder));
}

PictureSaver::PictureSaver(PassKey, std::shared_ptr<MainExecutor> executor,
                           std::weak_ptr<SessionStatusLine> statusLine, std::string hostName,
                           std::filesystem::path folder)
    : m_executor(std::move(executor)),
      m_statusLine(std::move(statusLine)),
      m_hostName(std::move(hostName)),
      m_folder(std::move(folder))
{}

void PictureSaver::save(PixelSurface::Hold picture, std::chrono::system_clock::time_point at,
                        std::string timeZone)
{
    // An early return leaves m_saving as it was and posts nothing, so an ignored request produces
    // no status message.
    if (m_saving || !picture.surface()) {
        return;
    }
    // Cleared by saved(). This happens either from the worker's posted outcome or directly below
    // when no thread can be started.
    m_saving = true;
    // The host, folder and executor are captured by value, and the saver only weakly, so the
    // worker reads no member of a saver that may be gone.
    auto work = [weak = weak_from_this(), executor = m_executor, host = m_hostName,
                 folder = m_folder,
                 picture = std::make_shared<PixelSurface::Hold>(std::move(picture)), at,
                 timeZone = std::move(timeZone)](const std::stop_token&) {
        // The save is short and finishes even when the session closes: a
        // picture the user asked for is not dropped half-written.
        std::optional<std::string> failure;
        try {
            const Pixels pixels = takePixels(*picture);
            ScreenPicture::save(pixels.bgra.view(), pixels.width, pixels.height, host, folder, at,
                                timeZone);
        } catch (const std::bad_alloc&) {
            // Running out of memory is reported with ScreenPicture::kNotPng as the reason, not the
            // exception's text.
            failure = ScreenPicture::kNotPng;
        } catch (const std::exception& error) {
            failure = FileTransfer::message(error);
        }
        // The outcome is posted so that saved() and the status line run on the main thread. If the
        // saver has gone by then, the file is still written but nothing is shown.
        executor->post([weak, failure = std::move(failure)] {
            if (const auto saver = weak.lock()) {
                saver->saved(failure);
            }
        });
    };
    try {
        spawn(std::move(work));
    } catch (const TollivaneError& error) {
        // No worker was started, so the failure is shown right away. This also clears m_saving.
        saved(error.description());
    }
}

void PictureSaver::png(PixelSurface::Hold picture, PngHandler done)
{
    if (!picture.surface()) {
        // Even an empty hold is answered through the executor, so `done` runs later on the main
        // thread and never inside png().
        m_executor->post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // Unlike save(), no weak pointer is captured: `done` is posted even if the saver has gone.
    auto work = [executor = m_executor,
                 picture = std::make_shared<PixelSurface::Hold>(std::move(picture)),
                 done](const std::stop_token&) {
        std::optional<Bytes> png;
        try {
            const Pixels pixels = takePixels(*picture);
            png = ScreenPicture::png(pixels.bgra.view(), pixels.width, pixels.height);
        } catch (const std::bad_alloc&) {
            // An allocation failure gives `done` an empty optional, the same answer as an empty
            // hold.
            png.reset();
        }
        executor->post([done, png = std::move(png)]() mutable { done(std::move(png)); });
    };
    try {
        spawn(std::move(work));
    } catch (const TollivaneError&) {
        m_executor->post([done = std::move(done)] { done(std::nullopt); });
    }
}

bool PictureSaver::wait(double seconds) const
{
    SystemClock clock;
    // All workers share one deadline, and each wait gets only what is left of it. With 2 seconds
    // and a first worker that takes 1.5, the second gets 0.5; once the deadline has passed, each
    // gets 0.
    const double deadline = clock.now() + seconds;
    for (const NamedThread& worker : m_workers) {
        if (!worker.wait(std::max(deadline - clock.now(), 0.0), clock)) {
            return false;
        }
    }
    return true;
}

void PictureSaver::saved(const std::optional<std::string>& failure)
{
    // Cleared before the status line is looked up, so a new save can start even when the line has
    // gone.
    m_saving = false;
    const auto line = m_statusLine.lock();
    if (!line) {
        return;
    }
    if (failure) {
        // The reason follows the kPictureNotSaved prefix and is flagged as an error. On success,
        // m_folder is passed so the message can lead to the folder.
        line->showMessage(SessionStatusLine::kPictureNotSaved + *failure, true, std::nullopt,
                          false);
    } else {
        line->showMessage(SessionStatusLine::kPictureSaved, false, m_folder, false);
    }
}

void PictureSaver::spawn(NamedThread::Body body)
{
    // Finished workers are dropped before the new one is added, so the list holds only threads not
    // yet seen finished.
    std::erase_if(m_workers, [](const NamedThread& worker) { return worker.isFinished(); });
    m_workers.push_back(
        NamedThread::start(kThreadName, NamedThread::Ending::detached, std::move(body)));
}

}  // namespace kit
