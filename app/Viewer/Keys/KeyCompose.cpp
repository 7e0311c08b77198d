/*
 * Turns key presses into typed text through the locale's xkbcommon compose table. typed() feeds
 * each keysym to one compose state and gives nothing while a sequence is under way, the composed
 * text once it completes, and the key's own text otherwise. reset() drops a sequence half typed.
 * Without a table, keys pass through unchanged.
 */
#include "app/Viewer/Keys/KeyCompose.hpp"

#include <array>
#include <cstdlib>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace app {
namespace {

std::string userLocale()
{
    // LC_ALL wins over LC_CTYPE, which wins over LANG; an empty variable counts as unset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

}  // namespace

KeyCompose::KeyCompose() : KeyCompose(userLocale()) {}

KeyCompose::KeyCompose(const std::string& locale)
    : m_table(nullptr, xkb_compose_table_unref), m_state(nullptr, xkb_compose_state_unref)
{
    const std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    if (!context) {
        return;
    }
    m_table.reset(xkb_compose_table_new_from_locale(context.get(), locale.c_str(),
                                                    XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (m_table) {
        m_state.reset(xkb_compose_state_new(m_table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    }
}

KeyCompose::~KeyCompose() = default;

std::string KeyCompose::typed(std::uint32_t keysym, const std::string& text)
{
    if (!m_state || keysym == XKB_KEY_NoSymbol) {
        return text;
    }
    // The state ignores modifier keysyms, which keep their own text.
    if (xkb_compose_state_feed(m_state.get(), keysym) == XKB_COMPOSE_FEED_IGNORED) {
        return text;
    }
    switch (xkb_compose_state_get_status(m_state.get())) {
        // A sequence is not yet complete, so nothing is typed.
        case XKB_COMPOSE_COMPOSING:
            return {};
        case XKB_COMPOSE_COMPOSED: {
            std::array<char, 64> composed{};
            const int length =
                xkb_compose_state_get_utf8(m_state.get(), composed.data(), composed.size());
            // Reset after reading, so the next key starts a new sequence.
            xkb_compose_state_reset(m_state.get());
            // Like snprintf, the length is what the text needs, so 64 or more means it was cut.
            if (length < 0 || static_cast<std::size_t>(length) >= composed.size()) {
                return text;
            }
            return std::string(composed.data(), static_cast<std::size_t>(length));
        }
        case XKB_COMPOSE_CANCELLED:
            // The sequence matched nothing; only this key's text goes out.
            xkb_compose_state_reset(m_state.get());
            return text;
        case XKB_COMPOSE_NOTHING:
            break;
    }
    return text;
}

void KeyCompose::reset()
{
    if (m_state) {
        xkb_compose_state_reset(m_state.get());
    }
}

}  // namespace app
