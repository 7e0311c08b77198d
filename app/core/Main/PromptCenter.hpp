#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/Handshake/IdentityQuestion.hpp"
#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Observable.hpp"

namespace app {

// The one answer a waiting sign-in gets, handed from the main thread to the
// sign-in's thread. The first answer counts; later ones are dropped.
template <class T>
class PromptReply
{
public:
    // True when this was the first answer.
    bool resume(T value)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_value) {
                return false;
            }
            m_value.emplace(std::move(value));
        }
        m_answered.notify_all();
        return true;
    }

    // Waits for the answer; nothing when `stop` is requested first.
    std::optional<T> wait(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, stop, [&] { return m_value.has_value(); });
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_answered;
    std::optional<T> m_value;  // Guarded by m_mutex.
};

// A password question on show, told apart from the others by its id.
struct PasswordRequest
{
    std::string id;
    kit::PasswordQuestion question;
};

// An identity question on show, with the reply its sign-in waits for.
struct IdentityRequest
{
    std::string id;
    kit::IdentityQuestion question;
    std::shared_ptr<PromptReply<bool>> reply;
};

// Holds the questions that sign-ins put to the user and hands the answers
// back. The main window shows the password dialog while password() holds a
// request and the identity question while identity() does; every assignment
// of either tells their observers. Main thread only.
//
// An answer reaches the waiting sign-in before the question is cleared, so
// nothing that observers do on the cleared question can change it, and a
// second answer finds no question on show. The sign-in's follow-up question
// reaches the main thread later and shows as a new request.
//
// A password question that is replaced by a newer one keeps waiting for its
// own answer (a dialog that goes away late cancels only its own request). A
// second identity question answers the first with "no" before it shows.
class PromptCenter
{
public:
    using PasswordReply = PromptReply<std::optional<kit::PasswordAnswer>>;

    explicit PromptCenter(std::shared_ptr<kit::MonotonicClock> clock);
    PromptCenter(const PromptCenter&) = delete;
    PromptCenter& operator=(const PromptCenter&) = delete;

    kit::Observable<std::optional<PasswordRequest>>& password() { return m_password; }
    kit::Observable<std::optional<IdentityRequest>>& identity() { return m_identity; }
    // The clock time of the user's last answer; minus infinity before any.
    double answeredAt() const { return m_answeredAt; }

    // Shows `question`; `reply` gets the answer (nothing: cancelled).
    // Returns the request's id.
    std::string askPassword(const kit::PasswordQuestion& question,
                            std::shared_ptr<PasswordReply> reply);
    // Answers the password question on show; nothing cancels it. Does
    // nothing when none is on show.
    void answerPassword(const std::optional<kit::PasswordAnswer>& answer);
    // The dialog of request `id` went away: cancels that request unless it
    // was answered already. Another request on show stays.
    void cancelPassword(const std::optional<std::string>& id);

    void confirmIdentity(const kit::IdentityQuestion& question,
                         std::shared_ptr<PromptReply<bool>> reply);
    void answerIdentity(bool trust);

    // At quit: cancels every password question and declines the identity
    // question, so that no sign-in waits for an answer that never comes.
    // Questions asked afterwards are declined at once.
    void shutdown();

private:
    const std::shared_ptr<kit::MonotonicClock> m_clock;
    kit::Observable<std::optional<PasswordRequest>> m_password;
    kit::Observable<std::optional<IdentityRequest>> m_identity;
    double m_answeredAt;
    bool m_shutDown = false;
    // Every password question still waiting, shown or not, by id.
    std::map<std::string, std::shared_ptr<PasswordReply>> m_passwordReplies;
};

// The sign-in's view of a PromptCenter: each question hops to the main
// thread, and the sign-in's thread waits for the answer or for its stop
// request, whichever comes first (a stopped sign-in declines).
class PromptBridge final : public kit::ViewerPrompts
{
public:
    // The center must outlive every question, which holds only a weak
    // reference to it.
    PromptBridge(std::shared_ptr<kit::MainExecutor> executor, std::weak_ptr<PromptCenter> center);

    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion& question,
                                                   std::stop_token stop) override;
    bool confirmIdentityChange(const kit::IdentityQuestion& question,
                               std::stop_token stop) override;

private:
    const std::shared_ptr<kit::MainExecutor> m_executor;
    const std::weak_ptr<PromptCenter> m_center;
};

}  // namespace app
