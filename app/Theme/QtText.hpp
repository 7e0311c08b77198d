#pragma once

#include <QString>
#include <string_view>

namespace app {

// The core's texts are UTF-8; this is how they become Qt's.
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A title for a menu entry or a button, shown as it stands. Qt reads an '&'
// in such a title as the mark of a mnemonic, and titles may hold a peer's
// name, so every '&' is doubled.
inline QString plainTitle(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

inline QString plainTitle(std::string_view text) { return plainTitle(toQString(text)); }

}  // namespace app
