#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kit {

// The one error type of the kit. Every failing operation throws it; its text
// (what()) is what the user sees. Two errors are equal when they have the same
// case and equal payloads.
class TollivaneError : public std::exception
{
public:
    enum class Kind
    {
        connect,
        refused,
        protocolViolation,
        closed,
        io,
        cancelled,
        timeout,
        tooSlow,
        cutShort,
    };

    // A ready-made sentence of the viewer's sign-in.
    static TollivaneError connect(std::string text);
    // The host's answer: its result code byte and the text to show.
    static TollivaneError refused(std::uint8_t code, std::string message);
    // A peer broke the protocol; `what` is a short lower-case phrase.
    static TollivaneError protocolViolation(std::string what);
    // The end of a connection, with the peer's or the closer's reason.
    static TollivaneError closed(const std::optional<std::string>& reason = std::nullopt);
    // A failed system call, named by the call and its errno.
    static TollivaneError io(std::string call, int errorNumber);
    static TollivaneError cancelled();
    static TollivaneError timeout();
    static TollivaneError tooSlow();
    static TollivaneError cutShort();

    Kind kind() const { return m_kind; }
    // The string payload: the text of connect and refused, the phrase of
    // protocolViolation, the reason of closed, the call name of io.
    const std::string& detail() const { return m_detail; }
    bool hasReason() const { return m_hasReason; }
    std::uint8_t code() const { return m_code; }
    int errorNumber() const { return m_errorNumber; }

    // The text shown to the user.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const TollivaneError& other) const;

private:
    TollivaneError(Kind kind, std::string detail);

    Kind m_kind;
    std::string m_detail;
    bool m_hasReason = false;
    std::uint8_t m_code = 0;
    int m_errorNumber = 0;
    std::string m_description;
};

// The system's text for an errno value, without the C locale's translations.
std::string errnoText(int errorNumber);

}  // namespace kit
