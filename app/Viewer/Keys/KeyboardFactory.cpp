#include "app/Viewer/Keys/KeyboardFactory.hpp"

#include "app/Viewer/Keys/XkbKeyboard.hpp"

namespace app::KeyboardFactory {

std::unique_ptr<KeyboardLayout> make()
{
    if (auto keyboard = XkbKeyboard::create()) {
        return keyboard;
    }
    return KeyboardLayout::fromQtEvents();
}

}  // namespace app::KeyboardFactory
