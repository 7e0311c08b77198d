// A folder the desktop did not open is told to the person, and so is one
// that is not there.

#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Theme/AlertBox.hpp"
#include "app/Viewer/FolderOpening.hpp"
#include "app/core/Viewer/Window/FolderFailure.hpp"

#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Util/ScopedEnvironment.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

AlertBox* shownAlert(QWidget& window)
{
    for (AlertBox* box : window.findChildren<AlertBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void dismiss(AlertBox* box)
{
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
}

// A stand-in for xdg-open, alone on the PATH while it lives. Its folder is
// also the folder to open, and holds what its script notes.
class FakeOpener
{
public:
    FakeOpener()
    {
        std::filesystem::create_directory(bin());
        m_environment.set("PATH", bin().string());
    }

    // Makes `body` the opener's shell script.
    void write(const std::string& body) const
    {
        std::ofstream(script()) << "#!/bin/sh\n" << body << "\n";
        ::chmod(script().c_str(), 0755);
    }
    // Leaves the PATH without an opener.
    void remove() const { std::filesystem::remove(script()); }

    std::filesystem::path folder() const { return m_temp.path(); }
    QUrl folderAddress() const
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder().string()));
    }

private:
    std::filesystem::path bin() const { return m_temp / "bin"; }
    std::filesystem::path script() const { return bin() / "xdg-open"; }

    kit::test::TempDir m_temp;
    kit::test::ScopedEnvironment m_environment;
};

// An opener that stays, as the real one does while it waits for a file
// manager's window (running `sleep`), and notes its process.
class StayingOpener : public FakeOpener
{
public:
    explicit StayingOpener(const QString& sleep)
    {
        write("echo $$ > '" + pidFile().string() + "'\nexec '" + sleep.toStdString() + "' 600");
    }
    ~StayingOpener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
        }
    }
    StayingOpener(const StayingOpener&) = delete;
    StayingOpener& operator=(const StayingOpener&) = delete;

    // Sends the opener `signal`; true once it ended and was reaped.
    bool end(int signal)
    {
        ::kill(m_pid, signal);
        if (!QTest::qWaitFor([this] { return ::kill(m_pid, 0) != 0; }, test::kWaitBudgetMs)) {
            return false;
        }
        m_pid = 0;
        return true;
    }

    // The opener's process once it runs; 0 when it did not start.
    pid_t pid()
    {
        (void)QTest::qWaitFor(
            [this] {
                std::ifstream(pidFile()) >> m_pid;
                return m_pid > 0;
            },
            test::kWaitBudgetMs);
        return m_pid;
    }

private:
    std::filesystem::path pidFile() const { return folder() / "pid"; }

    pid_t m_pid = 0;
};

// Destroys the application's processes, as its end does: a QProcess still
// running kills its program then. An opener let go is none of them.
void destroyTheApplicationsProcesses()
{
    const auto children = qApp->findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(children.empty());
    qDeleteAll(children);
}

// A folder without Downloads used to be blamed on the file manager: "No file
// manager opened …", or nothing at all where the opener started and failed.
TEST(FolderOpening, AMissingFolderOrOneTheDesktopDidNotOpenLeadsToItsMessage)
{
    kit::test::TempDir temp;
    // The folder's name comes from the peer: shown as the characters it is.
    const auto existing = temp / "<b>Studio";
    std::filesystem::create_directory(existing);
    const auto missing = temp / "Downloads";
    {
        std::ofstream(temp / "file") << "not a folder";
    }
    struct Case
    {
        const char* name;
        std::filesystem::path folder;
        std::optional<bool> opened;  // the launcher's answer; none when not asked
        std::optional<FolderFailure> message;
    };
    const Case cases[] = {
        {"opened", existing, true, std::nullopt},
        {"not opened", existing, false, FolderFailure::about(existing)},
        {"missing", missing, std::nullopt, FolderFailure::missing(missing)},
        {"a file", temp / "file", std::nullopt, FolderFailure::missing(temp / "file")},
    };
    QWidget window;
    window.resize(600, 400);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QUrl> asked;
        FolderOpening::open(c.folder, window, [&](const QUrl& address, FolderOpening::Done done) {
            asked.push_back(address);
            done(c.opened.value_or(true));
        });
        EXPECT_EQ(asked.size(), c.opened ? 1U : 0U);
        if (c.opened) {
            EXPECT_EQ(asked.front(),
                      QUrl::fromLocalFile(QString::fromStdString(c.folder.string())));
        }
        AlertBox* box = shownAlert(window);
        ASSERT_EQ(box != nullptr, c.message.has_value());
        if (box == nullptr) {
            continue;
        }
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text().toStdString(), c.message->title);
        EXPECT_NE(c.message->detail.find(c.folder.string()), std::string::npos);
        bool pathShown = false;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->isVisible() &&
                label->text().contains(QString::fromStdString(c.folder.string()))) {
                pathShown = label->textFormat() == Qt::PlainText;
            }
        }
        EXPECT_TRUE(pathShown);
        dismiss(box);
        EXPECT_EQ(shownAlert(window), nullptr);
    }
    EXPECT_NE(FolderFailure::missing(missing).detail, FolderFailure::about(missing).detail);

    // A window closed before the opener answers is told nothing.
    FolderOpening::Done late;
    auto closing = std::make_unique<QWidget>();
    FolderOpening::open(existing, *closing,
                        [&](const QUrl&, FolderOpening::Done done) { late = std::move(done); });
    closing.reset();
    late(false);
}

// The desktop's opener: QDesktopServices took "started" for "opened".
TEST(FolderOpening, TheOpenersExitStatusSaysWhetherTheFolderOpened)
{
    FakeOpener opener;
    const auto said = opener.folder() / "said";
    struct Case
    {
        const char* name;
        std::optional<std::string> opener;  // its script after the arguments are noted
        bool opened;
    };
    const Case cases[] = {
        {"opened", "exit 0", true},
        {"no program for folders", "echo 'xdg-open: no method available' >&2; exit 3", false},
        {"killed", "kill -9 $$", false},
        // Without xdg-open the offscreen desktop opens nothing.
        {"no opener", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener.remove();
        std::filesystem::remove(said);
        if (c.opener) {
            opener.write("printf '%s\\n' \"$@\" > '" + said.string() + "'\n" + *c.opener);
        }
        std::optional<bool> answer;
        int answers = 0;
        FolderOpening::launch(opener.folderAddress(), [&](bool opened) {
            answer = opened;
            ++answers;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, test::kWaitBudgetMs));
        EXPECT_EQ(*answer, c.opened);
        if (c.opener) {
            std::string argument;
            std::getline(std::ifstream(said), argument);
            EXPECT_EQ(argument, opener.folder().string());
        }
        QApplication::processEvents();
        EXPECT_EQ(answers, 1);
    }
}

// An opener that outlives its verdict (xdg-open waiting for the file
// manager's window) was the application's child: quitting killed it, and Qt
// warned that a process was destroyed while running.
TEST(FolderOpening, AnOpenerStillRunningAtItsVerdictIsLetGo)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    StayingOpener opener(sleep);
    // Its verdict at once, instead of 10 s on.
    std::optional<bool> answer;
    FolderOpening::launch(
        opener.folderAddress(), [&](bool opened) { answer = opened; },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, test::kWaitBudgetMs));
    EXPECT_TRUE(*answer);
    const pid_t pid = opener.pid();
    ASSERT_GT(pid, 0);

    // What quitting does to the application's children.
    destroyTheApplicationsProcesses();
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener was stopped";

    // Once it ends it is reaped, and nothing more is said.
    EXPECT_TRUE(opener.end(SIGTERM));
    QApplication::processEvents();
    EXPECT_TRUE(*answer);
}

// Quitting within the verdict aborted the program: the application's end
// killed the opener, its child, and the opener's failure built the message
// after the application had gone. From the quit on nothing is told, and a
// running opener is let go as at its verdict.
TEST(FolderOpening, QuittingLetsARunningOpenerGoAndTellsNothing)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    StayingOpener opener(sleep);
    QWidget window;
    window.resize(600, 400);
    window.show();
    FolderOpening::open(opener.folder(), window);
    const pid_t pid = opener.pid();
    ASSERT_GT(pid, 0);

    // The program's quit: its event loop ends, then the application's
    // children are destroyed with it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    destroyTheApplicationsProcesses();
    QApplication::processEvents();
    EXPECT_EQ(shownAlert(window), nullptr);
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener was stopped";

    // An opener killed after the quit is a failure no one is told of.
    EXPECT_TRUE(opener.end(SIGKILL));
    QApplication::processEvents();
    EXPECT_EQ(shownAlert(window), nullptr);
}

}  // namespace
}  // namespace app
