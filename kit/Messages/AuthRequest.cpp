/*
 * Serialises the sign-in request as three strings, two length-prefixed proofs and a flag, in one
 * order that encode and decode must share.
 */
#include "kit/Messages/AuthRequest.hpp"

namespace kit {

void AuthRequest::encode(WireWriter& writer) const
{
    writer.str(clientId);
    writer.str(clientName);
    writer.str(clientUser);
    writer.blob(passwordProof);
    writer.blob(tokenProof);
    writer.boolean(remember);
}

AuthRequest AuthRequest::decode(WireReader& reader)
{
    AuthRequest request;
    request.clientId = reader.str();
    request.clientName = reader.str();
    request.clientUser = reader.str();
    // Proofs longer than kMaxProofSize are refused on reading only; encode writes whatever it
    // holds.
    request.passwordProof = reader.blob(kMaxProofSize);
    request.tokenProof = reader.blob(kMaxProofSize);
    request.remember = reader.boolean();
    return request;
}

}  // namespace kit
