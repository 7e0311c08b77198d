/*
 * Reports the version compiled in as TOLLIVANE_VERSION, or "?" when the build defines none or an
 * empty one.
 */
#include "app/core/AppVersion.hpp"

#include <string_view>

#ifndef TOLLIVANE_VERSION
#define TOLLIVANE_VERSION ""
#endif

namespace app {

std::string appVersion()
{
    constexpr std::string_view kVersion = TOLLIVANE_VERSION;
    return kVersion.empty() ? "?" : std::string(kVersion);
}

std::string versionText() { return "Version " + appVersion(); }

}  // namespace app
