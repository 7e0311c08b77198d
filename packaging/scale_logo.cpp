// Writes the logo the program carries at each size an icon theme wants, as
// <folder>/<size>x<size>/apps/<name>.png: the layout of share/icons/hicolor,
// so that the install rules copy the folder as it is. The desktop shows
// these icons; the program's own windows show the logo itself, so both come
// from the one picture.
//
//   scale_logo <logo.png> <folder> <name> <size>...
//
// Exits 1 with a line on standard error when the logo cannot be read or is
// not square, a size is not a whole number from 1 to the logo's own size, or
// a file cannot be written.

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "scale_logo: %s\n", qPrintable(text));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        return fail(QStringLiteral("usage: scale_logo <logo.png> <folder> <name> <size>..."));
    }
    const QString logoPath = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    const QImage logo(logoPath);
    if (logo.isNull()) {
        return fail(QStringLiteral("cannot read the logo %1").arg(logoPath));
    }
    if (logo.width() != logo.height()) {
        return fail(QStringLiteral("the logo %1 is not square").arg(logoPath));
    }
    // Scaling mixes neighbouring pixels: premultiplied, a transparent pixel's
    // colour cannot bleed into the edge of the picture.
    const QImage premultiplied = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int largest = logo.width();
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > largest) {
            return fail(QStringLiteral("size %1 is not from 1 to %2")
                            .arg(QString::fromLocal8Bit(argv[i]))
                            .arg(largest));
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder, QString::number(size));
        const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
        // The largest is the logo itself, unchanged.
        const QImage icon =
            size == largest
                ? logo
                : premultiplied.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32);
        if (!QDir().mkpath(dir) || !icon.save(path, "PNG")) {
            return fail(QStringLiteral("cannot write %1").arg(path));
        }
    }
    return 0;
}
