#pragma once

// Header-only: the sign-in tests and the interop tool share it.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/Handshake/ViewerPrompts.hpp"

namespace kit::test {

// Prompts that answer from a script and remember every question. A question
// with no answer left is declined. `beforeAnswer` runs on the sign-in's thread
// just before each answer, so a test can act while a question is open.
class ScriptedPrompts final : public ViewerPrompts
{
public:
    std::deque<std::optional<PasswordAnswer>> passwords;
    std::deque<bool> identities;
    std::function<void()> beforeAnswer;

    std::optional<PasswordAnswer> askPassword(const PasswordQuestion& question,
                                              std::stop_token) override
    {
        std::unique_lock lock(m_mutex);
        m_passwordQuestions.push_back(question);
        m_order.push_back('P');
        std::optional<PasswordAnswer> answer;
        if (!passwords.empty()) {
            answer = passwords.front();
            passwords.pop_front();
        }
        lock.unlock();
        runHook();
        return answer;
    }

    bool confirmIdentityChange(const IdentityQuestion& question, std::stop_token) override
    {
        std::unique_lock lock(m_mutex);
        m_identityQuestions.push_back(question);
        m_order.push_back('I');
        bool answer = false;
        if (!identities.empty()) {
            answer = identities.front();
            identities.pop_front();
        }
        lock.unlock();
        runHook();
        return answer;
    }

    std::vector<PasswordQuestion> passwordQuestions()
    {
        std::lock_guard lock(m_mutex);
        return m_passwordQuestions;
    }
    std::vector<IdentityQuestion> identityQuestions()
    {
        std::lock_guard lock(m_mutex);
        return m_identityQuestions;
    }
    // "I" and "P" in the order the questions came.
    std::string order()
    {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    // A copy runs, so the hook may replace itself.
    void runHook()
    {
        const std::function<void()> hook = beforeAnswer;
        if (hook) {
            hook();
        }
    }

    std::mutex m_mutex;
    std::vector<PasswordQuestion> m_passwordQuestions;
    std::vector<IdentityQuestion> m_identityQuestions;
    std::string m_order;
};

}  // namespace kit::test
