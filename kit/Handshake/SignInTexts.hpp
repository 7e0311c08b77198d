#pragma once

// Sentences the viewer's sign-in fails with that its callers tell apart by
// their exact text: the automatic reconnect gives up on the first two and
// counts the third, and a session whose host breaks the protocol later ends
// with the second. Defined once so the sign-in and its readers cannot drift.
namespace kit::sign_in_texts {

// The host speaks another version of the protocol.
inline constexpr const char* kOtherVersion =
    "The other computer runs a different Tollivane version. Update both.";
// The host sent a record that does not parse.
inline constexpr const char* kInvalidResponse = "The remote computer sent an invalid response.";
// The connection broke off in the middle of a record during the sign-in.
inline constexpr const char* kCutOff = "The connection was cut off in the middle of the sign-in.";

}  // namespace kit::sign_in_texts
