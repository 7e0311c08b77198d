#include <QApplication>
#include <QString>
#include <cstdlib>

#include <gmock/gmock.h>

namespace {

// The offscreen platform warns of every window operation it lacks (raising,
// size hints); the tests do not need them.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    qt_message_output(type, context, message);
}

}  // namespace

// For a sanitizer build: fontconfig keeps the patterns of the fonts it
// matched to the end (seen with a desktop's Noto fonts), a leak that is not
// ours. The end-to-end tests' suppressions say the same.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Widget tests run on Qt's offscreen platform unless told otherwise, so they
// need no display. They draw with the tests' own fonts, whatever fonts the
// machine has: sizes, elisions and pictures follow the font.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("FONTCONFIG_FILE", TOLLIVANE_SOURCE_DIR "/tests/fonts/fonts.conf", 1);
    qInstallMessageHandler(quietHandler);
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
