/*
 * Connects from the main window. Both connect() overloads build an Attempt (shown name, port,
 * expected host id, text to remember, whether the user asked, a resolver) and pass it to run().
 * run() refuses while m_connectingTo holds a name, otherwise signs in through m_signIns off the
 * main thread and gets the outcome back on the main thread tagged with its attempt number.
 * cancelConnect() raises m_attempt so a late outcome is closed and dropped, and shutdown() sets
 * m_shutDown so finishAttempt() only closes what still arrives.
 */
#include "app/core/Main/ConnectFlow.hpp"

#include <algorithm>
#include <utility>

#include "kit/Net/NetInterface.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/Quality.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/ConnectFocus.hpp"
#include "kit/Wire/Proto.hpp"

#include "app/core/Main/MainTexts.hpp"

namespace app {

namespace {

// Strips spaces, tabs and line ends from both ends, so "  pc:5 \n" gives "pc:5"; text that is
// empty or all white space gives an empty string.
std::string trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The constructor is private so every ConnectFlow lives in a shared_ptr, which the
// weak_from_this() calls in run() need.
std::shared_ptr<ConnectFlow> ConnectFlow::create(std::shared_ptr<kit::SettingsStore> store,
                                                 std::shared_ptr<ComputerDirectory> directory,
                                                 MainModelServices services)
{
    return std::shared_ptr<ConnectFlow>(
        new ConnectFlow(std::move(store), std::move(directory), std::move(services)));
}

ConnectFlow::ConnectFlow(std::shared_ptr<kit::SettingsStore> store,
                         std::shared_ptr<ComputerDirectory> directory, MainModelServices services)
    : m_store(std::move(store)),
      m_directory(std::move(directory)),
      m_services(std::move(services)),
      m_prompts(std::make_shared<PromptCenter>(m_services.clock)),
      m_signIns(m_services.executor, m_services.offload)
{}

// A row without a peer is offline: the directory is asked to wake it and connect once it answers.
// A heard row's resolver just returns the address already known, its host id is expected from the
// sign-in, and nothing is remembered.
void ConnectFlow::connect(const DeviceRow& row, bool asked)
{
    if (!row.peer) {
        m_directory->wake(row, true);
        return;
    }
    run(Attempt{row.name, row.peer->port, row.peer->id, std::nullopt, asked,
                [address = row.peer->address] { return std::optional(address); }});
}

// Blank text does nothing; a port missing from the text defaults to kit::proto::kTcpPort, and the
// host name is resolved later on the sign-in thread. The trimmed text is what gets remembered once
// the sign-in succeeds.
void ConnectFlow::connect(const std::string& addressText)
{
    const std::string text = trimmed(addressText);
    if (text.empty()) {
        return;
    }
    const auto endpoint = kit::NetPolicy::parseEndpoint(text, kit::proto::kTcpPort);
    if (!endpoint) {
        showAlert(mainTexts::notValid(text));
        return;
    }
    run(Attempt{text, endpoint->port, std::nullopt, text, true,
                [resolve = m_services.resolve, host = endpoint->host] { return resolve(host); }});
}

void ConnectFlow::run(Attempt attempt)
{
    // The busy note names the attempt already running; nothing about the refused attempt is kept.
    if (const auto& running = m_connectingTo.get()) {
        m_busyNote.set(mainTexts::alreadyConnecting(*running));
        // Not kept: a second refused press does not lengthen the first note.
        (void)m_services.executor->postAfter(kBusyNoteSeconds, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->m_busyNote.set(std::nullopt);
            }
        });
        return;
    }
    m_connectingTo.set(attempt.name);
    const double since = m_services.clock->now();
    // A fresh stop source for each attempt, whose token the work captures, so cancelConnect() and
    // shutdown() stop only the latest sign-in.
    m_connectStop = std::stop_source();
    // The done closure compares this number with m_attempt to tell a current outcome from one the
    // user has left.
    const std::uint64_t number = ++m_attempt;

    struct Outcome
    {
        std::optional<kit::ViewerSession> session;
        std::optional<std::string> failure;  // the alert's text; empty: silent
        // False when no address came back, which the done closure turns into the "not valid"
        // alert.
        bool resolved = true;
    };
    // One bridge per attempt carries the sign-in's questions from the worker thread to the shared
    // prompt centre through the executor.
    auto bridge = std::make_shared<PromptBridge>(m_services.executor, m_prompts);
    m_signIns.run<Outcome, ConnectFlow>(
        [attempt, signIn = m_services.signIn, bridge, stop = m_connectStop.get_token()] {
            Outcome outcome;
            std::optional<kit::IPAddr> address;
            // A resolver that throws counts the same as one that found no address.
            try {
                address = attempt.resolve();
            } catch (const std::exception&) {
            }
            if (!address) {
                outcome.resolved = false;
                return outcome;
            }
            try {
                outcome.session = signIn(*address, attempt.port, *bridge, attempt.expectedId, stop);
            } catch (const kit::TollivaneError& error) {
                // Cancelled gives an empty failure, shown as nothing; connect and refused errors
                // show their detail text alone; every other error, like any other exception, shows
                // couldNotConnect with the attempt's name.
                switch (error.kind()) {
                    case kit::TollivaneError::Kind::cancelled:
                        outcome.failure = std::string();
                        break;
                    case kit::TollivaneError::Kind::connect:
                    case kit::TollivaneError::Kind::refused:
                        outcome.failure = error.detail();
                        break;
                    default:
                        outcome.failure =
                            mainTexts::couldNotConnect(attempt.name, error.description());
                }
            } catch (const std::exception& error) {
                outcome.failure = mainTexts::couldNotConnect(attempt.name, error.what());
            }
            return outcome;
        },
        weak_from_this(),
        [attempt, since, number](ConnectFlow& self, std::optional<Outcome> outcome) {
            if (number != self.m_attempt) {
                // Cancelled: the user has heard the last of this attempt, and
                // another one may be running.
                if (outcome && outcome->session && outcome->session->connection) {
                    outcome->session->connection->close();
                }
                // Even a dropped attempt may have stored a sign-in before it was left, so the
                // directory still looks again.
                self.m_directory->signedIn();
                return;
            }
            // No outcome at all is shown like an unresolved address.
            if (!outcome || !outcome->resolved) {
                self.showAlert(mainTexts::notValid(attempt.name));
            } else if (outcome->failure) {
                if (!outcome->failure->empty()) {
                    self.showAlert(*outcome->failure);
                }
            } else if (outcome->session) {
                self.finishAttempt(attempt, since, std::move(outcome->session));
            }
            // Cleared only after finishAttempt(), so the viewer hook runs while the attempt still
            // counts as connecting.
            self.m_connectingTo.set(std::nullopt);
            self.m_directory->signedIn();
        });
}

// Called only with a session present. After shutdown the session is closed and nothing is stored
// or opened.
void ConnectFlow::finishAttempt(const Attempt& attempt, double since,
                                std::optional<kit::ViewerSession> session)
{
    if (m_shutDown) {
        if (session->connection) {
            session->connection->close();
        }
        return;
    }
    // Only typed addresses carry this; once stored as a manual host, discovery and the manual
    // resolution are asked again so the new entry gets its row.
    if (attempt.remember) {
        m_store->addManualHost(*attempt.remember, true);
        m_directory->refreshDiscovery();
        m_directory->refreshManualResolved();
    }
    const std::string hostId = session->hostId;
    const auto view = m_store->view(hostId);
    // A saved view for this host sets quality and display; otherwise the global quality setting is
    // used and no display is chosen.
    if (m_openViewer) {
        const kit::Quality quality =
            view ? view->quality : kit::qualityFrom(m_store->settings().quality);
        const std::optional<int> display = view ? std::optional<int>(view->display) : std::nullopt;
        auto remote = m_services.makeSession(std::move(*session), quality, display);
        m_openViewer(std::move(remote), userWaiting(attempt.asked, since));
    } else if (session->connection) {
        // Nobody shows it: an open, signed-in connection must not linger.
        session->connection->close();
    }
    // Only a host currently heard is remembered for waking, with the broadcast address of the
    // interface that reaches it.
    if (const auto peer = m_directory->peer(hostId)) {
        m_store->rememberForWaking(
            *peer, kit::NetInterface::broadcast(peer->address, m_services.interfaces()),
            m_services.date(), true);
        m_directory->rowsMayHaveChanged();
    }
}

// askedAt starts at `since` when the user asked, then moves to a prompt answer given during the
// attempt. Example: since 10, answered 12 gives 12 whether or not asked; answered 8 leaves 10 when
// asked and nothing otherwise.
bool ConnectFlow::userWaiting(bool asked, double since) const
{
    std::optional<double> askedAt;
    if (asked) {
        askedAt = since;
    }
    if (const double answered = m_prompts->answeredAt(); answered >= since) {
        askedAt = std::max(askedAt.value_or(answered), answered);
    }
    const auto chain = m_services.activeWindowChain();
    return kit::ConnectFocus::userWaiting(kit::ConnectFocus::mainWindowActive(chain),
                                          !chain.empty(), askedAt, m_services.clock->now());
}

// Stopping and answering the password run even when idle; only a running attempt has its number
// raised, which makes its coming outcome stale.
void ConnectFlow::cancelConnect()
{
    m_connectStop.request_stop();
    m_prompts->answerPassword(std::nullopt);
    if (!m_connectingTo.get()) {
        return;
    }
    ++m_attempt;
    m_busyNote.set(std::nullopt);
    m_connectingTo.set(std::nullopt);
}

// Both closures hold the directory weakly, so a viewer window keeping them does not keep the
// directory alive.
ReconnectSource ConnectFlow::reconnectSource()
{
    std::weak_ptr<ComputerDirectory> weak = m_directory;
    ReconnectSource source;
    source.store = m_store;
    source.peer = [weak](const std::string& hostId) -> std::optional<ReconnectSource::Address> {
        const auto directory = weak.lock();
        if (!directory) {
            return std::nullopt;
        }
        const auto found = directory->peer(hostId);
        if (!found) {
            return std::nullopt;
        }
        return ReconnectSource::Address{found->address, found->port};
    };
    source.signedIn = [weak] {
        if (const auto directory = weak.lock()) {
            directory->signedIn();
        }
    };
    return source;
}

void ConnectFlow::showAlert(std::string message)
{
    m_alert.replace(MessageAlert::make(std::string(mainTexts::kAlertTitle), std::move(message)));
}

bool ConnectFlow::askingSomething() const
{
    return m_alert.get().has_value() || m_prompts->password().get().has_value() ||
           m_prompts->identity().get().has_value();
}

// The stop and the prompt centre's shutdown let running sign-ins end; the wait is bounded by
// kShutdownWait and its result is ignored.
void ConnectFlow::shutdown()
{
    m_shutDown = true;
    m_connectStop.request_stop();
    m_prompts->shutdown();
    kit::SystemClock clock;
    (void)m_signIns.wait(kShutdownWait, clock);
}

}  // namespace app
