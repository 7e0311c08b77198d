/*
 * Keeps named secrets as base64 strings in one JSON object file. Reads parse the whole file anew
 * through load. set takes the process mutex, then the cross-process lock file, reloads the file,
 * changes one member and writes the whole object back atomically, so writers in different
 * processes do not lose each other's changes.
 */
#include "kit/Store/FileSecretStore.hpp"

#include <sys/file.h>

#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/Store/Base64.hpp"
#include "kit/Store/FileIO.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/Utf8.hpp"

namespace kit {
namespace {

constexpr int kLockAttempts = 100;
constexpr const char* kLockName = "secrets.lock";

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path path) : m_path(std::move(path)) {}

std::map<std::string, std::string> FileSecretStore::parse(std::string_view text,
                                                          const std::string& fileName)
{
    const auto fail = [&] { return TollivaneError::io("decode " + fileName, EILSEQ); };
    // The non-throwing parse yields a discarded value for malformed text, which then fails like
    // any non-object.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw fail();
    }
    std::map<std::string, std::string> members;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            throw fail();
        }
        members.emplace(key, value.get<std::string>());
    }
    return members;
}

std::map<std::string, std::string> FileSecretStore::load() const
{
    const FileIO::Whole whole = FileIO::readWhole(m_path);
    if (whole.unfit) {
        // Unlike the settings, secrets are never set aside and replaced: the
        // call fails and the file stays for the user to look at.
        throw TollivaneError::io("read " + m_path.filename().string(), EINVAL);
    }
    // A missing file reads as no members, so get finds nothing and set starts a new object.
    if (!whole.text) {
        return {};
    }
    return parse(*whole.text, m_path.filename().string());
}

std::optional<Bytes> FileSecretStore::get(const std::string& name)
{
    std::lock_guard guard(m_mutex);
    const auto members = load();
    const auto it = members.find(name);
    if (it == members.end()) {
        return std::nullopt;
    }
    // A stored value that is not valid base64 also gives nothing, as a missing name would.
    return Base64::decode(it->second);
}

bool FileSecretStore::contains(const std::string& name)
{
    std::lock_guard guard(m_mutex);
    return load().count(name) > 0;
}

void FileSecretStore::set(const std::string& name, const std::optional<Bytes>& value)
{
    // Checked first because JSON keys must be valid text; dumping the document would otherwise
    // throw on a bad name.
    if (!isValidUtf8(ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()))) {
        throw TollivaneError::io("write " + m_path.filename().string(), EILSEQ);
    }
    std::lock_guard guard(m_mutex);
    // Going on without the lock could silently drop another process's secret,
    // so a lock that cannot be had fails the call instead.
    UniqueFd lock = FileIO::lockFile(m_path.parent_path() / kLockName, LOCK_EX, kLockAttempts);
    if (!lock) {
        throw TollivaneError::io(std::string("lock ") + kLockName, errno);
    }
    // Loaded only once the lock is held, so a secret another process wrote meanwhile is kept.
    auto members = load();
    if (value) {
        members[name] = Base64::encode(*value);
    } else {
        members.erase(name);
    }
    nlohmann::json document = nlohmann::json::object();
    // The members come from a std::map, so the file's keys are written sorted by name.
    for (auto& [key, text] : members) {
        document[key] = std::move(text);
    }
    // The lock file stays locked until lock is destroyed, after the rename.
    FileIO::writeAtomically(document.dump(), m_path);
}

}  // namespace kit
