#include "app/TollivaneApp.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QUrl>
#include <string>
#include <utility>
#include <vector>

#include "kit/Link/Connection.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Offload.hpp"

#include "app/AppMenuBar.hpp"
#include "app/Desktop/X11ShmMemory.hpp"
#include "app/Main/AboutWindow.hpp"
#include "app/Main/MainPresenter.hpp"
#include "app/Main/MainView.hpp"
#include "app/Main/MainWindow.hpp"
#include "app/Main/SystemPasteboard.hpp"
#include "app/QtAppPlatform.hpp"
#include "app/QtMainExecutor.hpp"
#include "app/TerminationSignals.hpp"
#include "app/Theme/AppResources.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/TollivaneServices.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/AppDelegate.hpp"
#include "app/core/AppServices.hpp"
#include "app/core/AppVersion.hpp"
#include "app/core/AppWindows.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/UpdateCheck/UpdateCheck.hpp"
#include "app/core/UpdateCheckLine.hpp"

namespace app {
namespace {

void bringForward(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

TollivaneApp::TollivaneApp(LaunchSwitches switches, std::shared_ptr<kit::MainExecutor> executor,
                           QtAppPlatform& platform, AppServices& services, Main main)
    : m_switches(std::move(switches)),
      m_executor(std::move(executor)),
      m_platform(platform),
      m_delegate(AppDelegate::create(m_switches, m_executor, platform, services)),
      m_commands(AppCommands::Target{
          .showMain =
              [this] {
                  // The viewer the command was given in, which a cancelled
                  // dialog gives the keyboard back to.
                  m_commandViewer = qobject_cast<ViewerWindow*>(QApplication::activeWindow());
                  showMain();
              },
          .showAbout = [this] { showAbout(); },
          .dialogOnShow =
              [this] { return m_presenter != nullptr && m_presenter->dialogs().onShow(); },
          .beginSettings =
              [this] {
                  if (m_presenter != nullptr) {
                      m_presenter->beginSettings(m_commandViewer);
                  }
              },
          .beginAddress =
              [this] {
                  if (m_presenter != nullptr) {
                      m_presenter->beginAddress(m_commandViewer);
                  }
              },
          .quit = [this] { m_platform.terminate(); },
      }),
      m_parts(std::move(main))
{
    // The application decides when to quit; see the class comment.
    QApplication::setQuitOnLastWindowClosed(false);
    Appearance::apply(m_switches.darkAppearance());

    m_main = std::make_unique<MainWindow>();
    m_main->setMenuBarOnTop(new AppMenuBar(m_commands, m_main.get()));
    if (m_parts.model) {
        m_presenter = new MainPresenter(m_parts.model, *m_main, m_parts.viewersChanged);
        m_view =
            new MainView(m_parts.model, *m_presenter, m_parts.pasteboard, [this] { showAbout(); });
        m_main->setCentralWidget(m_view);
    }
    // Only the main window's closing matters to the delegate.
    QObject::connect(m_main.get(), &MainWindow::closing, &m_connections,
                     [this] { m_delegate->windowClosing(window::Role::main); });
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &m_connections,
                     [this] { m_platform.terminate(); });
    m_signals = std::make_unique<TerminationSignals>([this] { m_platform.terminate(); });
}

TollivaneApp::~TollivaneApp() = default;

void TollivaneApp::launch()
{
    showMain();
    // The main window's first showing opens the About window when asked.
    if (m_switches.has(launch::kAbout)) {
        showAbout();
    }
    m_delegate->started();
}

int TollivaneApp::exec()
{
    int code = 0;
    if (!m_platform.terminateRequested()) {
        code = QApplication::exec();
    }
    shutDown();
    return code;
}

void TollivaneApp::shutDown() { m_delegate->aboutToQuit(); }

void TollivaneApp::showMain() { bringForward(*m_main); }

void TollivaneApp::showAbout()
{
    if (!m_about) {
        m_about = std::make_unique<AboutWindow>(AboutWindow::Services{
            .startCheck = UpdateCheckLine::checkOnWorker(
                m_parts.updateChecks
                    ? m_parts.updateChecks
                    : std::make_shared<kit::Offload>(
                          m_executor, kit::Offload::namedThreads("Tollivane update")),
                AppResources::version(), UpdateCheck::page(), {}, kit::SystemClock::shared()),
            .openUrl =
                [](const std::string& address) {
                    QDesktopServices::openUrl(QUrl(toQString(address)));
                },
            .productPage = UpdateCheck::page(),
            .changeLog = AppResources::changelog(),
        });
    }
    bringForward(*m_about);
}

int TollivaneApp::main(int argc, char** argv)
{
    // Qt takes its own options out of argv; the switches see the whole list.
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollivane"));
    QApplication::setApplicationVersion(toQString(appVersion()));
    // The desktop entry is named after the identifier: a Wayland desktop finds
    // the program's name and icon through it.
    QApplication::setDesktopFileName(QStringLiteral(TOLLIVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(AppResources::logo())));
    // Before the first session: its first pictures then already live where
    // the X server reads them (on X11 with MIT-SHM).
    X11ShmMemory::install();

    auto executor = std::make_shared<QtMainExecutor>();
    QtAppPlatform platform;
    const LaunchSwitches switches(std::move(arguments));
    int code = 0;
    {
        TollivaneServices services(kit::SettingsStore::standard(), executor, switches);
        HintSwitch::install(services.store()->settings().showTooltips);
        TollivaneApp app(
            switches, executor, platform, services,
            Main{services.mainModel(), services.pasteboard(),
                 [&services](SettingsChange change) { services.settingsChanged(change); },
                 services.updateChecks()});
        app.launch();
        code = app.exec();
    }
    // Every session is closed now, and each connection ends its stream on
    // threads of its own, each by its own deadline: the peers read a clean
    // end only if the process waits for that before it exits, since the
    // system resets the sockets an exit closes under unread bytes. One wait
    // for all of them, not one per session.
    (void)kit::Connection::awaitAllThreadsEnded(kit::Connection::kQuitSeconds);
    executor->stop();
    return code;
}

}  // namespace app
