#pragma once

// Header-only: the sign-in tests and the interop tool share it.

#include <filesystem>
#include <memory>
#include <string>

#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"

namespace kit::test {

// A settings store in `folder` with its secrets in "secrets.json" there, named
// as given, asking its user about viewers when `askPermission` is set.
inline std::shared_ptr<SettingsStore> makeSignInStore(const std::filesystem::path& folder,
                                                      const std::string& deviceId,
                                                      const std::string& displayName,
                                                      bool askPermission = false)
{
    auto store = SettingsStore::create(
        folder, std::make_shared<FileSecretStore>(folder / "secrets.json"), SystemClock::shared());
    store->update([&](Settings& settings) {
        settings.deviceId = deviceId;
        settings.displayName = displayName;
        settings.askPermission = askPermission;
    });
    return store;
}

// The name under which the store trusts a viewer; empty when it does not.
inline std::string trustedName(SettingsStore& store, const std::string& viewerId)
{
    for (const TrustedDevice& device : store.settings().trusted) {
        if (device.id == viewerId) {
            return device.name;
        }
    }
    return {};
}

}  // namespace kit::test
