// The keyboard and pointer for the Wayland end-to-end test: a virtual
// keyboard on the compositor's seat with the US layout of a PC keyboard, so
// that every key arrives at its real place (evdev key codes) as a person's
// keyboard sends it, and a virtual pointer. While it runs the seat has both.
//
//   wayland_input      (WAYLAND_DISPLAY names the compositor)
//
// Prints "ready" once they are there, then reads one command a line from
// standard input and prints "done" once the compositor has taken it:
//   press K1 K2 ...   presses the keys (evdev codes) in order, then lets
//                     them go in reverse order
//   down K1 K2 ...    presses the keys in order and holds them
//   up K1 K2 ...      lets the keys go in order
//   move X Y W H      moves the pointer to (X / W, Y / H) of the output's
//                     width and height: W and H finer than its pixels put
//                     the pointer inside one
//   click             presses and lets go the left button
// It ends at the end of its input.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals
{
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t /*version*/)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void removed(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener kRegistry = {announced, removed};

std::uint32_t milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using State = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

Keymap pcKeymap()
{
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    return Keymap(
        context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr,
        &xkb_keymap_unref);
}

// The keymap as the compositor takes it: text in a file, with its final NUL.
bool sendKeymap(zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap)
{
    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (!text || fd < 0) {
        return false;
    }
    const std::size_t size = std::strlen(text.get()) + 1;
    bool written = true;
    for (std::size_t done = 0; done < size && written;) {
        const ssize_t wrote = write(fd, text.get() + done, size - done);
        written = wrote > 0;
        done += written ? static_cast<std::size_t>(wrote) : 0;
    }
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
    }
    close(fd);
    return written;
}

// One key, and the modifiers it leaves held: a virtual keyboard's keys do
// not move the compositor's modifier state, so it is sent with each.
void key(zwp_virtual_keyboard_v1* keyboard, xkb_state* state, std::uint32_t code, bool down)
{
    zwp_virtual_keyboard_v1_key(
        keyboard, milliseconds(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // xkb counts key codes from 8 above evdev's.
    xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(
        keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::puts("no compositor");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr || globals.pointers == nullptr) {
        std::puts("no virtual keyboard or pointer here");
        return 1;
    }
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    const Keymap keymap = pcKeymap();
    const State state(keymap ? xkb_state_new(keymap.get()) : nullptr, &xkb_state_unref);
    if (!state || !sendKeymap(keyboard, keymap.get()) || wl_display_roundtrip(display) < 0) {
        std::puts("no keymap");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "press" || command == "down" || command == "up") {
            std::vector<std::uint32_t> keys;
            for (std::uint32_t key = 0; words >> key;) {
                keys.push_back(key);
            }
            for (const std::uint32_t code : keys) {
                key(keyboard, state.get(), code, command != "up");
            }
            if (command == "press") {
                for (auto code = keys.rbegin(); code != keys.rend(); ++code) {
                    key(keyboard, state.get(), *code, false);
                }
            }
        } else if (command == "move") {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            std::uint32_t width = 1;
            std::uint32_t height = 1;
            words >> x >> y >> width >> height;
            zwlr_virtual_pointer_v1_motion_absolute(pointer, milliseconds(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "click") {
            constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT
            for (const auto pressed :
                 {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
                zwlr_virtual_pointer_v1_button(pointer, milliseconds(), kLeftButton, pressed);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
        }
        if (wl_display_roundtrip(display) < 0) {
            std::puts("compositor gone");
            return 1;
        }
        std::puts("done");
        std::fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
