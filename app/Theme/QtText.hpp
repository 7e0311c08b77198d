#pragma once

#include <QString>
#include <string_view>

namespace app {

// The core's texts are UTF-8; this is how they become Qt's.
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace app
