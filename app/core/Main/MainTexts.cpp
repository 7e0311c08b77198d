/*
 * Builds the main window's user-facing texts from fixed wording and the names, ports and
 * fingerprints passed in. Most texts are concatenated by the local helper. The identity texts
 * choose their wording by whether this is the first contact with the host.
 */
#include "app/core/Main/MainTexts.hpp"

namespace app::mainTexts {

namespace {

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

}  // namespace

std::string connectingTo(std::string_view name)
{
    return joined({"Connecting to ", name, "\u2026"});
}

std::string emptyList(bool discoveryUnavailable, std::uint16_t discoveryPort)
{
    if (discoveryUnavailable) {
        // The std::to_string temporary lives until the end of the full expression, so its view
        // stays valid. For port 5000, this gives "(UDP port 5000 is busy)", followed by the
        // kConnectToAddress label in curly quotes.
        return joined({"Automatic discovery is unavailable (UDP port ",
                       std::to_string(discoveryPort), " is busy). Use \u201C", kConnectToAddress,
                       "\u201D."});
    }
    return "Looking for computers\u2026\n\nStart Tollivane on the other computers on this network "
           "and they will appear here automatically.";
}

std::string alreadyConnecting(std::string_view name)
{
    return joined({"Already connecting to ", name, "\u2026 (finish or cancel that first)"});
}

std::string couldNotConnect(std::string_view name, std::string_view reason)
{
    return joined({"Could not connect to ", name, ": ", reason});
}

std::string notValid(std::string_view typed)
{
    return joined({"\u201C", typed, "\u201D is not a valid address or could not be found."});
}

std::string didNotWake(std::string_view name)
{
    return joined({name,
                   " did not wake up. Waking a computer over the network only works when its "
                   "network card is set up for it (\"Wake on Magic Packet\"), and usually only "
                   "over a cable, not Wi-Fi."});
}

std::string passwordTitle(const kit::PasswordQuestion& question)
{
    return "Connect to " + question.hostName;
}

std::string isProtected(std::string_view host)
{
    return joined({host, " is protected with a password."});
}

std::string renameHint(std::string_view ownName)
{
    // Uses straight ASCII quotes around the name, whereas notValid uses curly ones.
    return joined({"Leave it empty to use its own name, \"", ownName, "\"."});
}

std::string identityTitle(const kit::IdentityQuestion& question)
{
    // A first contact gets kNewComputerTitle; a known host with a changed identity gets
    // kChangedIdentityTitle.
    return std::string(question.firstContact() ? kNewComputerTitle : kChangedIdentityTitle);
}

std::string identityMessage(const kit::IdentityQuestion& question)
{
    // A first contact shows only the new fingerprint; a changed identity shows both the old and
    // the new one.
    if (question.firstContact()) {
        return "You have not connected to " + question.hostName +
               " from this computer before.\n"
               "Its fingerprint: " +
               question.newFingerprint +
               " (that computer shows its own in its Tollivane settings)\n"
               "Anyone on the network can announce a computer under that name. If you have "
               "connected to it before, or the fingerprint is not that computer's, another "
               "device may be pretending to be it.\n"
               "Connect and remember this computer?";
    }
    return question.hostName +
           " identifies itself differently than last time.\n"
           "Before: " +
           question.oldFingerprint +
           "\n"
           "Now: " +
           question.newFingerprint +
           "\n"
           "This is expected if Tollivane was reinstalled or its settings were reset on that "
           "computer. Otherwise another device may be pretending to be it.\n"
           "Connect anyway and trust the new identity?";
}

}  // namespace app::mainTexts
