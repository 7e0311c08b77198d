#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Picture/PixelSurface.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {

class SessionStatusLine;

// Saves pictures of one session's screen. The main thread only hands over a
// Hold of the buffer on show; a thread of its own ("Tollivane picture")
// copies the pixels, lets the buffer go, encodes them as PNG and writes the
// file (ScreenPicture), and the outcome comes back to the main thread as a
// message on the session's status line: "Saved a picture of the screen ·
// open folder", a link to the folder, or "The picture could not be saved: "
// and the reason, as an error. One save runs at a time; a save asked for
// while one runs is ignored.
//
// The copy and the encoded file live in memory of their own (PageBuffer),
// given back to the system when the worker is done with them, so a
// picture leaves the program no larger than it was: on the heap they
// stayed with the worker's arena after it ended.
//
// Threads: every member is called on the main thread of `executor`. Owned
// through shared_ptr by its session; the worker threads hold it weakly, so
// a save whose session has gone still finishes its file but tells nobody.
class PictureSaver final : public std::enable_shared_from_this<PictureSaver>
{
public:
    using PngHandler = std::function<void(std::optional<Bytes>)>;

    // `statusLine` is the session's; held weakly. Pictures go into `folder`,
    // named after `hostName`.
    static std::shared_ptr<PictureSaver> create(std::shared_ptr<MainExecutor> executor,
                                                std::weak_ptr<SessionStatusLine> statusLine,
                                                std::string hostName, std::filesystem::path folder);
    PictureSaver(const PictureSaver&) = delete;
    PictureSaver& operator=(const PictureSaver&) = delete;

    // A save is running.
    bool isSaving() const { return m_saving; }

    // Saves the held picture as a PNG file named after the host and `at` in
    // the time zone `timeZone` (see ScreenPicture::fileName; empty: the
    // system's zone, looked up by the worker). Nothing at all while a save
    // runs or when the hold is empty.
    void save(PixelSurface::Hold picture, std::chrono::system_clock::time_point at,
              std::string timeZone);

    // Hands the held picture as PNG bytes to `done` on the main thread; none
    // when the hold is empty or encoding fails.
    void png(PixelSurface::Hold picture, PngHandler done);

    // Waits up to `seconds` of real time for the workers of every save and
    // encoding started so far to end; true when they have. Their outcomes
    // are posted to the main thread by then. For shut-down and tests.
    bool wait(double seconds) const;

private:
    struct PassKey
    {
    };

public:
    PictureSaver(PassKey, std::shared_ptr<MainExecutor> executor,
                 std::weak_ptr<SessionStatusLine> statusLine, std::string hostName,
                 std::filesystem::path folder);

private:
    // On the main thread: the outcome of a save, none for success.
    void saved(const std::optional<std::string>& failure);
    // Starts `body` on a worker, keeping its handle for wait(). Throws
    // TollivaneError::io when no thread can be started.
    void spawn(NamedThread::Body body);

    const std::shared_ptr<MainExecutor> m_executor;
    const std::weak_ptr<SessionStatusLine> m_statusLine;
    const std::string m_hostName;
    const std::filesystem::path m_folder;

    bool m_saving = false;
    // Workers started and not yet seen finished.
    std::vector<NamedThread> m_workers;
};

}  // namespace kit
