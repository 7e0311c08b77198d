#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

// An alert of the main window, with an optional extra button. Each alert
// made gets a fresh id, so that a second alert replaces the first on screen
// even when its texts are the same.
struct MessageAlert
{
    struct Action
    {
        std::string title;
        std::function<void()> run;  // on the main thread
    };

    std::string id;
    std::string title;
    std::string message;
    std::optional<Action> action;

    // A new alert with a random id.
    static MessageAlert make(std::string title, std::string message,
                             std::optional<Action> action = std::nullopt);
};

}  // namespace app
