#include "app/Theme/PeerText.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"

namespace app {

QString PeerText::toolTip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // Qt takes a tool tip for rich text when it looks like some; escaped
    // rich text shows every character as it is. Qt would wrap it at a
    // narrow width of its own, and inside words too ("Mbit/" and "s" of the
    // statistics); it is broken into lines here as a hint is, and Qt keeps
    // each line whole.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const QString& part : HintSwitch::wrappedTip(line).split(QLatin1Char('\n'))) {
            lines << part.toHtmlEscaped();
        }
    }
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

void PeerText::setToolTip(QWidget& widget, const QString& text)
{
    widget.setToolTip(toolTip(text));
}

void PeerText::setLabel(QLabel& label, std::string_view text)
{
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
    label.setText(toQString(text));
}

void PeerText::setMessage(QMessageBox& box, std::string_view text, std::string_view informative,
                          std::string_view detailed)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(text));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setOpenExternalLinks(false);
    }
    if (!informative.empty()) {
        box.setInformativeText(toQString(informative));
        // Qt gives the informative text a label of its own that reads rich
        // text and opens links in the browser.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
    if (!detailed.empty()) {
        // Shown in a plain-text editor by Qt.
        box.setDetailedText(toQString(detailed));
    }
}

}  // namespace app
