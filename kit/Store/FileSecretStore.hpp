#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/Store/SecretStore.hpp"

namespace kit {

// Secrets in one JSON file (an object of standard base64 strings), used
// instead of the keyring when TOLLIVANE_CONFIG_DIR names the folder. Nothing
// is cached: each call reads the file anew. Writers of all processes take the
// advisory lock "secrets.lock" beside the file and replace the file whole, so
// readers take no file lock. A file that is not such an object fails every
// call with io("decode " + name, EILSEQ) and is never overwritten.
class FileSecretStore final : public SecretStore
{
public:
    // Nothing is read or created until the first call.
    explicit FileSecretStore(std::filesystem::path path);

    std::optional<Bytes> get(const std::string& name) override;
    // Takes this store's mutex, then "secrets.lock" (trying for about 2 s);
    // throws io("lock secrets.lock", errno) when the lock is not had in time.
    void set(const std::string& name, const std::optional<Bytes>& value) override;
    // True when the name is in the file, even when its value does not decode.
    bool contains(const std::string& name) override;

    const std::filesystem::path& path() const { return m_path; }

    // The members of a secrets file's text. Throws io("decode " + fileName,
    // EILSEQ) unless it is a JSON object whose every value is a string.
    static std::map<std::string, std::string> parse(std::string_view text,
                                                    const std::string& fileName);

private:
    std::map<std::string, std::string> load() const;

    const std::filesystem::path m_path;
    std::mutex m_mutex;  // Serialises the calls of this process.
};

}  // namespace kit
