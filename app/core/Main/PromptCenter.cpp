/*
 * Carries password and identity questions from sign-in threads to the main window, and carries
 * their answers back. PromptBridge posts each question to the main executor and blocks the sign-in
 * thread on a PromptReply. On the main thread, PromptCenter keeps that reply and publishes the
 * request through an observable. It resumes the reply when the user answers or cancels, or when a
 * newer identity question or shutdown displaces it. Password replies are kept by id in a map, so a
 * replaced dialog can still be answered or cancelled; the identity request carries its own reply.
 */
#include "app/core/Main/PromptCenter.hpp"

#include <limits>
#include <utility>

#include "kit/Store/RandomUuid.hpp"

namespace app {

PromptCenter::PromptCenter(std::shared_ptr<kit::MonotonicClock> clock)
    : m_clock(std::move(clock)), m_answeredAt(-std::numeric_limits<double>::infinity())
{}

std::string PromptCenter::askPassword(const kit::PasswordQuestion& question,
                                      std::shared_ptr<PasswordReply> reply)
{
    // The id is drawn even after shutdown, so the caller always gets one, though no request is
    // kept under it.
    std::string id = kit::randomUuidText();
    if (m_shutDown) {
        reply->resume(std::nullopt);
        return id;
    }
    // The reply is stored before the request is published, so an observer that answers or cancels
    // at once still finds it.
    m_passwordReplies[id] = std::move(reply);
    m_password.replace(PasswordRequest{id, question});
    return id;
}

void PromptCenter::answerPassword(const std::optional<kit::PasswordAnswer>& answer)
{
    if (!m_password.get()) {
        return;
    }
    const std::string id = m_password.get()->id;
    m_answeredAt = m_clock->now();
    // The sign-in has its answer before the observers hear that the question
    // is gone: a dialog taken down then releases nothing, and an answer given
    // from an observer finds no question on show.
    if (const auto found = m_passwordReplies.find(id); found != m_passwordReplies.end()) {
        // The reply is copied out and erased before it resumes, so the map no longer lists it,
        // whatever the resume leads to.
        const auto reply = found->second;
        m_passwordReplies.erase(found);
        reply->resume(answer);
    }
    m_password.replace(std::nullopt);
}

void PromptCenter::cancelPassword(const std::optional<std::string>& id)
{
    if (!id) {
        return;
    }
    // If the id is the request on show, answering with nothing also clears the dialog; otherwise
    // only that waiting reply is resumed, and the shown request stays.
    if (m_password.get() && m_password.get()->id == *id) {
        answerPassword(std::nullopt);
        return;
    }
    if (const auto found = m_passwordReplies.find(*id); found != m_passwordReplies.end()) {
        const auto reply = found->second;
        m_passwordReplies.erase(found);
        reply->resume(std::nullopt);
    }
}

void PromptCenter::confirmIdentity(const kit::IdentityQuestion& question,
                                   std::shared_ptr<PromptReply<bool>> reply)
{
    // One identity question at a time: the earlier one is declined rather
    // than left waiting for ever.
    if (m_shutDown) {
        reply->resume(false);
        return;
    }
    if (const auto earlier = m_identity.get()) {
        earlier->reply->resume(false);
    }
    m_identity.replace(IdentityRequest{kit::randomUuidText(), question, std::move(reply)});
}

void PromptCenter::answerIdentity(bool trust)
{
    const auto shown = m_identity.get();
    if (!shown) {
        return;
    }
    m_answeredAt = m_clock->now();
    shown->reply->resume(trust);
    m_identity.replace(std::nullopt);
}

void PromptCenter::shutdown()
{
    m_shutDown = true;
    // The map is emptied first, so an observer that reacts to the cleared dialog by calling
    // cancelPassword finds nothing to resume a second time.
    auto replies = std::exchange(m_passwordReplies, {});
    if (m_password.get()) {
        m_password.replace(std::nullopt);
    }
    for (const auto& [id, reply] : replies) {
        reply->resume(std::nullopt);
    }
    if (const auto shown = m_identity.get()) {
        // Unlike in answerIdentity, the request is cleared before its reply is declined; the copy
        // in `shown` keeps the reply alive.
        m_identity.replace(std::nullopt);
        shown->reply->resume(false);
    }
}

PromptBridge::PromptBridge(std::shared_ptr<kit::MainExecutor> executor,
                           std::weak_ptr<PromptCenter> center)
    : m_executor(std::move(executor)), m_center(std::move(center))
{}

std::optional<kit::PasswordAnswer> PromptBridge::askPassword(const kit::PasswordQuestion& question,
                                                             std::stop_token stop)
{
    auto reply = std::make_shared<PromptCenter::PasswordReply>();
    // A sign-in stopped before the main thread gets to its question (Cancel
    // pressed meanwhile) no longer waits for it: it is not shown.
    m_executor->post([center = m_center, question, reply, stop] {
        const auto live = center.lock();
        if (live && !stop.stop_requested()) {
            live->askPassword(question, reply);
        } else {
            reply->resume(std::nullopt);
        }
    });
    // wait yields nothing when the stop comes first, and value_or turns that into a cancel.
    return reply->wait(std::move(stop)).value_or(std::nullopt);
}

bool PromptBridge::confirmIdentityChange(const kit::IdentityQuestion& question,
                                         std::stop_token stop)
{
    auto reply = std::make_shared<PromptReply<bool>>();
    m_executor->post([center = m_center, question, reply, stop] {
        const auto live = center.lock();
        if (live && !stop.stop_requested()) {
            live->confirmIdentity(question, reply);
        } else {
            reply->resume(false);
        }
    });
    // A stop that comes before any answer counts as declining the change.
    return reply->wait(std::move(stop)).value_or(false);
}

}  // namespace app
