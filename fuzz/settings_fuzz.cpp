// Links: kit::store
//
// Reads arbitrary bytes as a settings file and as a secrets file. Every
// failure must be a TollivaneError; settings that read must write back to
// text that reads as the same record, and every secret value that decodes
// must encode back to bytes that decode the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Store/Base64.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void readSettings(std::string_view text)
{
    try {
        const kit::Settings settings = kit::Settings::decode(text);
        check(kit::Settings::decode(settings.encode()) == settings);
    } catch (const kit::TollivaneError&) {
    }
}

void readSecrets(std::string_view text)
{
    try {
        for (const auto& [name, value] : kit::FileSecretStore::parse(text, "secrets.json")) {
            if (const auto bytes = kit::Base64::decode(value)) {
                check(kit::Base64::decode(kit::Base64::encode(*bytes)) == bytes);
            }
        }
    } catch (const kit::TollivaneError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readSettings(text);
    readSecrets(text);
    return 0;
}
