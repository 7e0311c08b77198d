/*
 * Answers sign-in questions without the user. It declines everything except a re-approval request
 * and remembers, under a mutex, the first question it declined.
 */
#include "kit/Viewer/SilentPrompts.hpp"

namespace kit {

SilentPrompts::SilentPrompts(bool byApproval) : m_byApproval(byApproval) {}

std::optional<PasswordAnswer> SilentPrompts::askPassword(const PasswordQuestion& question,
                                                         std::stop_token /*stop*/)
{
    // An empty password with false asks the host's user to approve again. After a wrong password
    // it records and declines instead.
    if (m_byApproval && question.askAllowed && !question.wrongPassword) {
        return PasswordAnswer{"", false};
    }
    record(Asked::password);
    return std::nullopt;
}

bool SilentPrompts::confirmIdentityChange(const IdentityQuestion& question,
                                          std::stop_token /*stop*/)
{
    // A first contact counts as a password question because the user must also type the password.
    record(question.firstContact() ? Asked::password : Asked::identity);
    return false;
}

std::optional<SilentPrompts::Asked> SilentPrompts::first() const
{
    std::lock_guard lock(m_mutex);
    return m_first;
}

void SilentPrompts::record(Asked asked)
{
    std::lock_guard lock(m_mutex);
    // Only the first decline is kept; later ones never overwrite it.
    if (!m_first) {
        m_first = asked;
    }
}

}  // namespace kit
