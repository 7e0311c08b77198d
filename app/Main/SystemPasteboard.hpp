#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/Clipboard/Pasteboard.hpp"

class QClipboard;
class QMimeData;

namespace app {

// The desktop's clipboard as the clipboard relay sees it. Only the clipboard
// that Copy and Paste use is read and written, never the selection that
// marking text sets. The change count is a counter raised each time the
// clipboard says its contents changed, whoever changed them, except when it
// announces again the contents this program put there: Wayland does so each
// time one of the program's windows gets the keyboard, and after every write,
// and a copy counted there would go back to the session that sent the text.
// Contents that a password manager marks as secret or short-lived are never
// read out (the relay's rule, over the clipboard's MIME types). Main thread
// only.
class SystemPasteboard final : public QObject, public kit::Pasteboard
{
    Q_OBJECT
public:
    // Over the application's clipboard.
    SystemPasteboard();
    explicit SystemPasteboard(QClipboard* clipboard);

    std::int64_t changeCount() const override { return m_changeCount; }
    std::optional<std::string> readText() override;
    // Empties the clipboard, then puts `text` on it as plain text only; true
    // when the clipboard then holds that text.
    bool write(const std::string& text) override;

private:
    void changed();

    QClipboard* m_clipboard;
    std::int64_t m_changeCount = 0;
    // The contents this program put on the clipboard, while they are there.
    // A guarded pointer: contents deleted once replaced leave it empty, so
    // later contents at the same address never pass for them.
    QPointer<const QMimeData> m_own;
};

}  // namespace app
