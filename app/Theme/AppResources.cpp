/*
 * Reads the logo, the version and the change log built into the program, each giving an empty
 * result where its source fails.
 */
#include "app/Theme/AppResources.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>

#include "app/core/AppVersion.hpp"

namespace app {

const QImage& AppResources::logo()
{
    // Built on the first call only, so the window icon it may fall back to must already be set by
    // then.
    static const QImage image = [] {
        QImage found(kLogoPath);
        if (found.isNull()) {
            found = QGuiApplication::windowIcon().pixmap(256).toImage();
        }
        return found;
    }();
    return image;
}

std::string AppResources::version() { return appVersion(); }

std::vector<ChangeLog::Line> AppResources::changelog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    // The file's bytes go to the parser exactly as read, with no text decoding here.
    return ChangeLog::parse(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

}  // namespace app
