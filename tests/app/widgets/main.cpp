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

// Widget tests run on Qt's offscreen platform unless told otherwise, so they
// need no display.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(quietHandler);
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
