/*
 * Names the calling thread with pthread_setname_np, cutting the name first so the call accepts it.
 */
#include "kit/Util/ThreadName.hpp"

#include <pthread.h>

#include <string>

namespace kit {

void setThreadName(std::string_view name)
{
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace kit
