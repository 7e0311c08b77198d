// Text from a peer in the widgets that would take it for rich text: a label,
// a message box's text, informative and detailed text, and a tool tip show
// markup as the characters it is, and no link.

#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "app/Theme/PeerText.hpp"

namespace app {
namespace {

const QString kMarkup =
    QStringLiteral("<b>Urgent</b><a href=\"https://example.invalid/\">update now</a>");

// Whether rich text `html` holds a link.
bool hasLink(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isAnchor()) {
                return true;
            }
        }
    }
    return false;
}

// What a label shows, as Qt decides between plain and rich text.
QString shownBy(const QLabel& label)
{
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText();
    }
    return label.text();
}

TEST(PeerText, LabelsAndMessageBoxesShowMarkupAsText)
{
    QLabel label;
    label.setText(QStringLiteral("<i>before</i>"));
    PeerText::setLabel(label, kMarkup.toStdString());
    EXPECT_EQ(shownBy(label), kMarkup);
    EXPECT_FALSE(label.openExternalLinks());

    QMessageBox box;
    PeerText::setMessage(box, kMarkup.toStdString(), "Informative " + kMarkup.toStdString(),
                         "Detailed " + kMarkup.toStdString());
    int labels = 0;
    for (const QLabel* shown : box.findChildren<QLabel*>()) {
        if (!shown->text().contains(QStringLiteral("Urgent"))) {
            continue;
        }
        ++labels;
        SCOPED_TRACE(shown->text().toStdString());
        EXPECT_TRUE(shownBy(*shown).endsWith(kMarkup));
        EXPECT_FALSE(shown->openExternalLinks());
    }
    EXPECT_EQ(labels, 2) << "the text and the informative text";
    const QTextEdit* details = box.findChild<QTextEdit*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->toPlainText(), QStringLiteral("Detailed ") + kMarkup);
    EXPECT_FALSE(hasLink(details->toHtml()));
}

TEST(PeerText, AToolTipShowsMarkupAsTextOnItsOwnLines)
{
    const QString text = kMarkup + QStringLiteral("\n/home/someone/Downloads");
    const QString tip = PeerText::toolTip(text);
    ASSERT_TRUE(Qt::mightBeRichText(tip)) << "so Qt does not guess";
    QTextDocument document;
    document.setHtml(tip);
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << "the long first line broken once, the path on its own";
    EXPECT_EQ((lines[0] + QLatin1Char(' ') + lines[1]).simplified(), kMarkup);
    EXPECT_EQ(lines[2].simplified(), QStringLiteral("/home/someone/Downloads"));
    EXPECT_FALSE(hasLink(tip));
    EXPECT_TRUE(PeerText::toolTip(QString()).isEmpty());
}

// A tool tip's lines are kept whole however narrow Qt lays it out: the
// statistics tip once read "… 3.4 Mbit/" and "s · 5 ms" on the next line.
TEST(PeerText, AToolTipNeverBreaksInsideItsLines)
{
    const QString stats =
        QString::fromUtf8("12 fps \u00b7 3.4 Mbit/s \u00b7 5 ms \u00b7 1920\u00d71080");
    for (const QString& text : {stats, stats + QStringLiteral("\n/home/someone/Downloads")}) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = PeerText::toolTip(text);
        QTextDocument document;
        document.setHtml(tip);
        document.setTextWidth(30);
        (void)document.size();  // lays it out
        const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
        int shown = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            shown += block.layout()->lineCount();
        }
        EXPECT_EQ(shown, lines.size());
        EXPECT_EQ(lines.join(QLatin1Char('\n')).replace(QChar(0xa0), QLatin1Char(' ')), text);
    }
}

}  // namespace
}  // namespace app
