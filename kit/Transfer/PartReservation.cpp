/*
 * Keeps one process-wide set of held part-file keys, each made of the folder's device and inode
 * plus the part name, so one folder reached by different paths gives one key. take inserts a key
 * and refuses a duplicate, isHeld looks a key up, and release or destruction erases it. A move
 * hands the key over and leaves the source empty, so each key is erased once.
 */
#include "kit/Transfer/PartReservation.hpp"

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <utility>

namespace kit {

namespace {

struct Held
{
    std::mutex mutex;
    std::set<std::string> keys;  // Guarded by mutex.
};

// Never destroyed: a transfer's threads may still let a name go while the
// program ends.
Held& held()
{
    static auto* const instance = new Held();
    return *instance;
}

std::string keyOf(int folder, const std::string& partName)
{
    struct stat info = {};
    if (::fstat(folder, &info) != 0) {
        // An empty key stands for nothing held: take then returns an empty reservation and isHeld
        // answers false.
        return {};
    }
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "/" + partName;
}

}  // namespace

PartReservation::~PartReservation() { release(); }

PartReservation::PartReservation(PartReservation&& other) noexcept
    : m_key(std::exchange(other.m_key, {}))
{}

PartReservation& PartReservation::operator=(PartReservation&& other) noexcept
{
    if (this != &other) {
        release();
        m_key = std::exchange(other.m_key, {});
    }
    return *this;
}

std::optional<PartReservation> PartReservation::take(int folder, const std::string& partName)
{
    std::string key = keyOf(folder, partName);
    if (key.empty()) {
        return PartReservation();
    }
    Held& all = held();
    const std::lock_guard lock(all.mutex);
    // insert reports false for a key already present, so two admissions of one name in one folder
    // cannot both hold it.
    if (!all.keys.insert(key).second) {
        return std::nullopt;
    }
    return PartReservation(std::move(key));
}

bool PartReservation::isHeld(int folder, const std::string& partName)
{
    const std::string key = keyOf(folder, partName);
    if (key.empty()) {
        return false;
    }
    Held& all = held();
    const std::lock_guard lock(all.mutex);
    return all.keys.contains(key);
}

void PartReservation::release()
{
    if (m_key.empty()) {
        return;
    }
    Held& all = held();
    const std::lock_guard lock(all.mutex);
    all.keys.erase(std::exchange(m_key, {}));
}

}  // namespace kit
