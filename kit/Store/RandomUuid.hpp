#pragma once

#include <string>

namespace kit {

// A new random (version 4) UUID in its standard 36-character text form, with
// upper-case hexadecimal digits: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
// Throws TollivaneError::io("getrandom", errno) when the system gives no
// random bytes.
std::string randomUuidText();

}  // namespace kit
