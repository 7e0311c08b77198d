#include "app/TerminationSignals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace app {
namespace {

// The pipe's write end, for the handler; -1 while no instance exists. A
// lock-free atomic is safe to read in a signal handler.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto number = static_cast<std::uint8_t>(signal);
        // A full pipe already holds a request to quit.
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

void install(int signal, struct sigaction* previous)
{
    struct sigaction action
    {
    };
    action.sa_handler = &onTerminationSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(signal, &action, previous);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit) : m_quit(std::move(quit))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe the signals keep ending the process as they did.
        return;
    }
    m_readEnd.reset(ends[0]);
    m_writeEnd.reset(ends[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { received(); });
    g_writeEnd.store(m_writeEnd.get());
    install(SIGTERM, &m_previousTerm);
    install(SIGINT, &m_previousInt);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_writeEnd) {
        return;
    }
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    g_writeEnd.store(-1);
}

void TerminationSignals::received()
{
    std::uint8_t numbers[16];
    bool any = false;
    while (::read(m_readEnd.get(), numbers, sizeof numbers) > 0) {
        any = true;
    }
    if (any && m_quit) {
        m_quit();
    }
}

}  // namespace app
