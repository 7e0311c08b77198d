// A toolbar read-out that names a file gives up the name before its figures:
// cut in its middle, then left out, and only then is the rest cut at its end.

#include <QApplication>
#include <QFontMetrics>
#include <QString>

#include <gtest/gtest.h>

#include "app/Viewer/Toolbar/ReadOut.hpp"

namespace app {
namespace {

const QString kHead = QStringLiteral("Sending ");
const QString kName = QStringLiteral("Site survey of the rive\u2026ured drawings.pdf");
const QString kFigures =
    QStringLiteral(" (1 of 3) \u00b7 3.0 of 15 MB \u00b7 1.0 MB/s \u00b7 about 15 s left");

TEST(ReadOut, ANarrowLineCutsTheFilesNameBeforeItsFigures)
{
    ReadOut line;
    line.show();
    const QString text = kHead + kName + kFigures;
    line.setText(text, static_cast<int>(kHead.size()), static_cast<int>(kName.size()));
    const QFontMetrics metrics(line.font());
    const int whole = metrics.horizontalAdvance(text);
    const QString ellipsis(QChar(0x2026));
    const int cutToNothing = metrics.horizontalAdvance(kHead + ellipsis + kFigures) + 1;
    const QString without = QStringLiteral("Sending") + kFigures;
    const int nameless = metrics.horizontalAdvance(without) + 1;

    struct Case
    {
        const char* what;
        int width;
        // What the shown text holds: "whole", "middle" (the name cut in its
        // middle), "ellipsis" (the name cut to "…"), "nameless" or "end"
        // (the rest cut at its end).
        const char* shows;
    };
    const Case cases[] = {
        {"room for all", whole + 1, "whole"},
        {"a little less", whole - 20, "middle"},
        {"room for the figures and the ellipsis", cutToNothing, "ellipsis"},
        {"room for the figures alone", nameless, "nameless"},
        {"less than the figures", nameless - 40, "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.resize(c.width, 40);
        QApplication::processEvents();
        const QString shown = line.shownText();
        SCOPED_TRACE(shown.toStdString());
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        const std::string shows = c.shows;
        if (shows == "whole") {
            EXPECT_EQ(shown, text);
        } else if (shows == "middle") {
            EXPECT_TRUE(shown.startsWith(kHead + kName.left(3))) << "the name's beginning";
            EXPECT_TRUE(shown.endsWith(QStringLiteral(".pdf") + kFigures)) << "its end";
            EXPECT_LT(shown.size(), text.size());
        } else if (shows == "ellipsis") {
            EXPECT_EQ(shown, kHead + ellipsis + kFigures);
        } else if (shows == "nameless") {
            EXPECT_EQ(shown, without);
        } else {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Sending (1 of 3)")));
            EXPECT_TRUE(shown.endsWith(ellipsis));
        }
        // Cut or not, the whole text is the tip.
        EXPECT_EQ(!line.toolTip().isEmpty(), shows != "whole");
    }

    // A text that names no file is cut at its end.
    line.setText(text);
    line.resize(whole - 20, 40);
    EXPECT_TRUE(line.shownText().startsWith(kHead + kName));
    EXPECT_TRUE(line.shownText().endsWith(ellipsis));
}

}  // namespace
}  // namespace app
