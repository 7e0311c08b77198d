#pragma once

#include <mutex>
#include <optional>
#include <stop_token>

#include "kit/Handshake/ViewerPrompts.hpp"

namespace kit {

// The answers of a sign-in that must not ask the user anything: the
// automatic reconnect. It never types a password and never trusts a new or
// changed identity; the only thing it answers by itself is a password
// question that an earlier approval lets it answer with a new request for
// approval. Every question it turns down is one only the user could answer;
// the first of them is recorded so the reconnect can say why it gave up.
//
// Made for one sign-in. The sign-in calls the two questions on its own thread
// and both answer at once; first() may be read from any thread.
class SilentPrompts final : public ViewerPrompts
{
public:
    // A question that needs the user.
    enum class Asked
    {
        password,
        identity,
    };

    // `byApproval`: the lost session had been let in by the approval of the
    // person at the host.
    explicit SilentPrompts(bool byApproval);

    // With `byApproval`, a host that allows asking its user and no wrong
    // password before: an empty password, which asks the person at the host
    // to approve again (nothing is recorded). Otherwise records `password` and
    // declines.
    std::optional<PasswordAnswer> askPassword(const PasswordQuestion& question,
                                              std::stop_token stop) override;
    // Records `identity` for a changed identity and `password` for a first
    // contact (a host with no pinned identity must be confirmed by the user,
    // who also types its password), and declines.
    bool confirmIdentityChange(const IdentityQuestion& question, std::stop_token stop) override;

    // The first question turned down, if any.
    std::optional<Asked> first() const;

private:
    void record(Asked asked);

    const bool m_byApproval;
    mutable std::mutex m_mutex;
    std::optional<Asked> m_first;  // Guarded by m_mutex.
};

}  // namespace kit
