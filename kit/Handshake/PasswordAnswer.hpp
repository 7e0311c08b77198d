#pragma once

#include <string>

namespace kit {

// The user's answer to a PasswordQuestion.
struct PasswordAnswer
{
    // The password typed; empty asks the person at the host for approval.
    std::string password;
    // Ask the host for a trust token, so later sign-ins need no password.
    // Only sent with a non-empty password.
    bool remember = false;

    friend bool operator==(const PasswordAnswer&, const PasswordAnswer&) = default;
};

}  // namespace kit
