/*
 * Builds each kind of TollivaneError. Each factory stores its kind and string payload through the
 * private constructor, sets the kind's numeric fields, and then derives the user text
 * (m_description) from them. Comparison uses the payloads and ignores that text, since it follows
 * from them. errnoText supplies the system's wording for io errors.
 */
#include "kit/Util/TollivaneError.hpp"

#include <cstring>
#include <utility>

namespace kit {

TollivaneError::TollivaneError(Kind kind, std::string detail)
    : m_kind(kind), m_detail(std::move(detail))
{}

TollivaneError TollivaneError::connect(std::string text)
{
    TollivaneError e(Kind::connect, std::move(text));
    e.m_description = e.m_detail;
    return e;
}

TollivaneError TollivaneError::refused(std::uint8_t code, std::string message)
{
    TollivaneError e(Kind::refused, std::move(message));
    e.m_code = code;
    e.m_description = e.m_detail;
    return e;
}

TollivaneError TollivaneError::protocolViolation(std::string what)
{
    TollivaneError e(Kind::protocolViolation, std::move(what));
    // For example, protocolViolation("damaged JPEG") reads "Invalid data: damaged JPEG".
    e.m_description = "Invalid data: " + e.m_detail;
    return e;
}

TollivaneError TollivaneError::closed(const std::optional<std::string>& reason)
{
    TollivaneError e(Kind::closed, reason.value_or(std::string()));
    // Tells a given empty reason from no reason at all; operator== compares this flag too.
    e.m_hasReason = reason.has_value();
    e.m_description = e.m_hasReason ? e.m_detail : "The connection was closed.";
    return e;
}

TollivaneError TollivaneError::io(std::string call, int errorNumber)
{
    TollivaneError e(Kind::io, std::move(call));
    e.m_errorNumber = errorNumber;
    // For example, io("read", EBADF) reads "read failed: Bad file descriptor".
    e.m_description = e.m_detail + " failed: " + errnoText(errorNumber);
    return e;
}

TollivaneError TollivaneError::cancelled()
{
    TollivaneError e(Kind::cancelled, {});
    e.m_description = "Cancelled.";
    return e;
}

TollivaneError TollivaneError::timeout()
{
    TollivaneError e(Kind::timeout, {});
    e.m_description = "The connection timed out.";
    return e;
}

TollivaneError TollivaneError::tooSlow()
{
    TollivaneError e(Kind::tooSlow, {});
    e.m_description = "The network connection is too slow.";
    return e;
}

TollivaneError TollivaneError::cutShort()
{
    TollivaneError e(Kind::cutShort, {});
    e.m_description = "The connection ended in the middle of a message.";
    return e;
}

bool TollivaneError::operator==(const TollivaneError& other) const
{
    return m_kind == other.m_kind && m_detail == other.m_detail &&
           m_hasReason == other.m_hasReason && m_code == other.m_code &&
           m_errorNumber == other.m_errorNumber;
}

std::string errnoText(int errorNumber)
{
    // strerrordesc_np is the untranslated English text and is thread-safe.
    const char* text = strerrordesc_np(errorNumber);
    // The call returns null for numbers it does not know, so 9999 gives "Unknown error 9999".
    if (text != nullptr) {
        return text;
    }
    return "Unknown error " + std::to_string(errorNumber);
}

}  // namespace kit
