#pragma once

#include <filesystem>
#include <string>

namespace kit {

// The names under which this computer and its user are known to others.
// None of these fails.
class DeviceId
{
public:
    // A new device id: a random UUID's 32 hexadecimal digits, lower case,
    // without hyphens.
    static std::string generate();

    // The computer's user-visible name: the pretty host name of
    // /etc/machine-info, else the network host name, else "localhost";
    // never empty.
    static std::string computerName();
    // The same, reading the pretty name from `machineInfo`.
    static std::string computerName(const std::filesystem::path& machineInfo);

    // The login name of the user who runs the process (the password entry of
    // the effective user, else $USER, else the user number).
    static std::string userName();

    // The PRETTY_HOSTNAME value of a machine-info file's text, unquoted as
    // the shell would; empty when it has none.
    static std::string prettyHostName(const std::string& machineInfoText);
};

}  // namespace kit
