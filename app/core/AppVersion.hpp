#pragma once

#include <string>

namespace app {

// This build's version, as the project declares it ("0.1.0"); "?" when the
// build was made without one.
std::string appVersion();

// The version as the windows show it: "Version 0.1.0".
std::string versionText();

}  // namespace app
