#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QMessageBox;
class QWidget;

namespace app {

// Text that comes from a peer, a file name or the network, shown as the
// characters it is in every widget that would otherwise take it for rich
// text: labels, tool tips and message boxes (whose informative text Qt shows
// as rich text with links that open the browser). A host's "<b>" stays
// "<b>" and its link stays words. Main thread only.
class PeerText
{
public:
    PeerText() = delete;

    // A tool tip that shows `text` literally, line breaks kept; none for an
    // empty text.
    static QString toolTip(const QString& text);
    static void setToolTip(QWidget& widget, const QString& text);
    // The label shows `text` as plain text, with no links.
    static void setLabel(QLabel& label, std::string_view text);
    // The box's text, informative and detailed text, all plain; an empty
    // text is left out.
    static void setMessage(QMessageBox& box, std::string_view text,
                           std::string_view informative = {}, std::string_view detailed = {});
};

}  // namespace app
