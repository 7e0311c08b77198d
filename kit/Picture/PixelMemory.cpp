/*
 * Keeps the process-wide PixelMemory in a function-local static shared_ptr that is read and
 * replaced under one function-local mutex, so current() gives each caller its own reference that a
 * later setCurrent() cannot pull away.
 */
#include "kit/Picture/PixelMemory.hpp"

#include <mutex>
#include <utility>

namespace kit {
namespace {

std::mutex& currentMutex()
{
    static std::mutex made;
    return made;
}

// Guarded by currentMutex().
std::shared_ptr<PixelMemory>& currentMemory()
{
    static std::shared_ptr<PixelMemory> made;
    return made;
}

}  // namespace

std::shared_ptr<PixelMemory> PixelMemory::current()
{
    const std::lock_guard lock(currentMutex());
    return currentMemory();
}

void PixelMemory::setCurrent(std::shared_ptr<PixelMemory> memory)
{
    const std::lock_guard lock(currentMutex());
    currentMemory() = std::move(memory);
}

}  // namespace kit
