#include "kit/Input/ViewerShortcut.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kit {
namespace {

// The one binding of each viewer shortcut: its letter with Control and
// Command held, and the key's position for layouts without Latin letters.
struct Binding
{
    ViewerShortcut shortcut;
    char letter;
    std::uint16_t macKey;
    std::string_view shown;
};

constexpr Binding kBindings[] = {
    {ViewerShortcut::fullScreen, 'f', 3, "Ctrl+Super+F"},
    {ViewerShortcut::viewOnly, 'v', 9, "Ctrl+Super+V"},
    {ViewerShortcut::savePicture, 's', 1, "Ctrl+Super+S"},
};

// The single scalar of `text` after full lower-casing, or nothing when it is
// not exactly one scalar.
std::optional<UChar32> lowerCasedScalar(const std::string& text)
{
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lower.toLower(icu::Locale::getRoot());
    if (lower.countChar32() != 1) {
        return std::nullopt;
    }
    return lower.char32At(0);
}

}  // namespace

std::string_view viewerShortcutKeys(ViewerShortcut shortcut)
{
    for (const Binding& binding : kBindings) {
        if (binding.shortcut == shortcut) {
            return binding.shown;
        }
    }
    return {};
}

std::optional<ViewerShortcut> matchViewerShortcut(
    std::uint16_t keyCode, const std::optional<std::string>& charactersIgnoringModifiers,
    ModifierFlags modifiers)
{
    if (!modifiers.containsAll({Modifier::control, Modifier::command})) {
        return std::nullopt;
    }
    const std::optional<UChar32> letter =
        lowerCasedScalar(charactersIgnoringModifiers.value_or(""));
    const bool latin = letter && *letter >= 'a' && *letter <= 'z';
    for (const Binding& binding : kBindings) {
        if (latin ? *letter == binding.letter : keyCode == binding.macKey) {
            return binding.shortcut;
        }
    }
    return std::nullopt;
}

}  // namespace kit
