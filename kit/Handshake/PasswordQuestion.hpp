#pragma once

#include <string>

namespace kit {

// What the viewer's sign-in tells the user when it asks for a password.
struct PasswordQuestion
{
    std::string hostName;  // the host's cleaned name
    // The host accepts a request for its user's approval instead (an empty
    // password).
    bool askAllowed = false;
    // An earlier password of this same sign-in was rejected as wrong.
    bool wrongPassword = false;

    friend bool operator==(const PasswordQuestion&, const PasswordQuestion&) = default;
};

}  // namespace kit
