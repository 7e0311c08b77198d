#pragma once

#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "app/core/ChangeLog.hpp"

namespace app {

// The resources compiled into the program (Qt resources): the logo, the
// version and the change log. Each falls back quietly, so a build without one
// still works. Main thread only.
class AppResources
{
public:
    static inline const QString kLogoPath = QStringLiteral(":/Tollivane.png");
    static inline const QString kChangeLogPath = QStringLiteral(":/CHANGELOG.md");

    // The logo, made once: the resource, else the application's window icon,
    // else an empty image.
    static const QImage& logo();
    // This build's version, "?" when unknown.
    static std::string version();
    // The change log, read on every call; empty when the file is missing,
    // cannot be read or is not UTF-8.
    static std::vector<ChangeLog::Line> changelog(const QString& path = kChangeLogPath);
};

}  // namespace app
