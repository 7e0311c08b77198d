#pragma once

#include <optional>
#include <stop_token>

#include "kit/Handshake/IdentityQuestion.hpp"
#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

namespace kit {

// How the viewer's sign-in asks the user. Both calls come from the sign-in's
// own thread and block until the user answers; an implementation that asks on
// the main thread posts there and waits, and must also return (declining)
// once `stop` is requested, so a cancelled sign-in never hangs in a question.
// A caller that must not show anything (the automatic reconnect) passes an
// implementation that declines or answers by itself.
class ViewerPrompts
{
public:
    virtual ~ViewerPrompts() = default;

    // The password, or nothing when the user cancelled.
    virtual std::optional<PasswordAnswer> askPassword(const PasswordQuestion& question,
                                                      std::stop_token stop) = 0;
    // True trusts the presented identity for this sign-in. Serves both first
    // contact (question.firstContact()) and a changed identity.
    virtual bool confirmIdentityChange(const IdentityQuestion& question, std::stop_token stop) = 0;
};

}  // namespace kit
