/*
 * Writes and reads the sign-in answer as a code byte, a text and a length-prefixed token, with
 * encode and decode in matching order.
 */
#include "kit/Messages/AuthResult.hpp"

namespace kit {

void AuthResult::encode(WireWriter& writer) const
{
    writer.u8(code);
    writer.str(message);
    writer.blob(token);
}

AuthResult AuthResult::decode(WireReader& reader)
{
    AuthResult result;
    result.code = reader.u8();
    result.message = reader.str();
    result.token = reader.blob(kMaxTokenSize);
    return result;
}

}  // namespace kit
