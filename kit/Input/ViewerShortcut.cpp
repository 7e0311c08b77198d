#include "kit/Input/ViewerShortcut.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kit {
namespace {

constexpr std::uint16_t kMacKeyS = 1;
constexpr std::uint16_t kMacKeyF = 3;
constexpr std::uint16_t kMacKeyV = 9;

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

std::optional<ViewerShortcut> matchViewerShortcut(
    std::uint16_t keyCode, const std::optional<std::string>& charactersIgnoringModifiers,
    ModifierFlags modifiers)
{
    if (!modifiers.containsAll({Modifier::control, Modifier::command})) {
        return std::nullopt;
    }
    const std::optional<UChar32> letter =
        lowerCasedScalar(charactersIgnoringModifiers.value_or(""));
    if (letter && *letter >= 'a' && *letter <= 'z') {
        switch (*letter) {
            case 'f':
                return ViewerShortcut::fullScreen;
            case 'v':
                return ViewerShortcut::viewOnly;
            case 's':
                return ViewerShortcut::savePicture;
            default:
                return std::nullopt;
        }
    }
    switch (keyCode) {
        case kMacKeyF:
            return ViewerShortcut::fullScreen;
        case kMacKeyV:
            return ViewerShortcut::viewOnly;
        case kMacKeyS:
            return ViewerShortcut::savePicture;
        default:
            return std::nullopt;
    }
}

}  // namespace kit
