/*
 * An in-memory SecretStore for tests. A mutex guards the name-to-bytes map. Atomic flags make
 * reads or writes throw the same I/O errors a keychain store reports. Atomic counters record every
 * call, including ones that fail.
 */
#pragma once

#include <errno.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "kit/Store/SecretStore.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit::test {

// Secrets in memory, with counted calls and switchable failures, for the
// settings store's tests.
class FakeSecretStore final : public SecretStore
{
public:
    std::optional<Bytes> get(const std::string& name) override
    {
        // The count is taken before the failure check, so failed reads are counted too.
        ++gets;
        std::lock_guard lock(m_mutex);
        if (failReads) {
            throw TollivaneError::io("Keychain read", ECONNREFUSED);
        }
        const auto it = m_secrets.find(name);
        return it == m_secrets.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }

    void set(const std::string& name, const std::optional<Bytes>& value) override
    {
        ++sets;
        std::lock_guard lock(m_mutex);
        if (failWrites) {
            // Storing and deleting report different contexts, "Keychain" and "Keychain delete",
            // both with ECONNREFUSED.
            throw TollivaneError::io(value ? "Keychain" : "Keychain delete", ECONNREFUSED);
        }
        // An empty optional deletes the secret. Deleting a missing name does nothing.
        if (value) {
            m_secrets[name] = *value;
        } else {
            m_secrets.erase(name);
        }
    }

    // These are atomic so tests can flip the flags and read the counters from other threads
    // without taking the mutex.
    std::atomic<bool> failReads = false;
    std::atomic<bool> failWrites = false;
    std::atomic<int> gets = 0;
    std::atomic<int> sets = 0;

private:
    std::mutex m_mutex;
    std::map<std::string, Bytes> m_secrets;
};

}  // namespace kit::test
