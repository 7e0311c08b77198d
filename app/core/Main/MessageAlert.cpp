/*
 * Makes each alert with a newly drawn random text id, and moves the title, message and optional
 * action into it.
 */
#include "app/core/Main/MessageAlert.hpp"

#include <utility>

#include "kit/Store/RandomUuid.hpp"

namespace app {

MessageAlert MessageAlert::make(std::string title, std::string message,
                                std::optional<Action> action)
{
    return MessageAlert{kit::randomUuidText(), std::move(title), std::move(message),
                        std::move(action)};
}

}  // namespace app
