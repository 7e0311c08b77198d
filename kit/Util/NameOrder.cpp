/*
 * Builds NameOrder's comparisons from ICU collators. makeCollator picks a collator for a locale at
 * secondary strength, and falls back to the root collation for the POSIX variant or when creation
 * fails. compareWith wraps the collator in a closure over UTF-8 names. locale() builds its
 * comparison once for the default locale, while forLocale builds a fresh one on every call.
 */
#include "kit/Util/NameOrder.hpp"

#include <memory>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace kit {

namespace {

std::shared_ptr<const icu::Collator> makeCollator(const icu::Locale& requested)
{
    icu::Locale locale = requested;
    // The C and POSIX locales arrive with the variant POSIX, and root replaces their tailoring.
    if (std::string_view(locale.getVariant()) == "POSIX") {
        locale = icu::Locale::getRoot();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // Reset, since ICU calls do nothing when handed a status that already failed.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !collator) {
        // With no collator at all, compareWith falls back to byte order.
        return nullptr;
    }
    // Secondary strength tells accents apart but not case.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

NameOrder::Compare compareWith(std::shared_ptr<const icu::Collator> collator)
{
    // ICU's const collation calls are safe from several threads at once.
    return [collator = std::move(collator)](std::string_view a,
                                            std::string_view b) -> std::weak_ordering {
        if (!collator) {
            return a <=> b;
        }
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compareUTF8(
            icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_FAILURE(status)) {
            // On a failed comparison, byte order still gives a consistent result.
            return a <=> b;
        }
        return result == UCOL_LESS      ? std::weak_ordering::less
               : result == UCOL_GREATER ? std::weak_ordering::greater
                                        : std::weak_ordering::equivalent;
    };
}

}  // namespace

NameOrder::Compare NameOrder::locale()
{
    static const Compare shared = compareWith(makeCollator(icu::Locale::getDefault()));
    return shared;
}

NameOrder::Compare NameOrder::forLocale(const char* name)
{
    return compareWith(makeCollator(icu::Locale(name)));
}

}  // namespace kit
