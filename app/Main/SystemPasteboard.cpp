/*
 * Adapts a QClipboard to kit::Pasteboard. changed() runs on each dataChanged signal and raises the
 * change count. readText() passes that count, the MIME format list and the plain text to
 * ClipboardRelay as callbacks. write() replaces the contents. m_own links write() and changed():
 * the contents this program wrote are remembered so that their announcement is not counted as a
 * change.
 */
#include "app/Main/SystemPasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <vector>

#include "kit/Clipboard/ClipboardRelay.hpp"

#include "app/Theme/QtText.hpp"

namespace app {

SystemPasteboard::SystemPasteboard() : SystemPasteboard(QGuiApplication::clipboard()) {}

SystemPasteboard::SystemPasteboard(QClipboard* clipboard) : m_clipboard(clipboard)
{
    connect(m_clipboard, &QClipboard::dataChanged, this, &SystemPasteboard::changed);
}

void SystemPasteboard::changed()
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    // Null contents never match, so a clipboard that became empty always counts as a change.
    if (current != nullptr && current == m_own) {
        return;
    }
    // What a widget of this program copied is announced again just the same;
    // the platform says whether the contents are this program's (the
    // offscreen one never does).
    m_own = m_clipboard->ownsClipboard() ? current : nullptr;
    // A foreign change both counts and clears m_own, so only this program's own contents are
    // skipped later.
    ++m_changeCount;
}

std::optional<std::string> SystemPasteboard::readText()
{
    // Each callback asks the clipboard afresh, so the relay sees the contents as they are when it
    // calls, not as they were when readText began.
    const auto data = [this] { return m_clipboard->mimeData(QClipboard::Clipboard); };
    return kit::ClipboardRelay::readText([this] { return m_changeCount; },
                                         [&data] {
                                             std::vector<std::string> types;
                                             if (const QMimeData* mime = data()) {
                                                 // The relay judges secret or short-lived contents by
                                                 // these format names, so every format is passed on,
                                                 // not just text.
                                                 for (const QString& format : mime->formats()) {
                                                     types.push_back(format.toStdString());
                                                 }
                                             }
                                             return types;
                                         },
                                         [&data]() -> std::optional<std::string> {
                                             const QMimeData* mime = data();
                                             if (mime == nullptr || !mime->hasText()) {
                                                 return std::nullopt;
                                             }
                                             return mime->text().toStdString();
                                         });
}

bool SystemPasteboard::write(const std::string& text)
{
    m_clipboard->clear(QClipboard::Clipboard);
    const QString value = toQString(text);
    auto* contents = new QMimeData;
    contents->setText(value);
    // m_own is set before setMimeData, so that a dataChanged emitted during that call already
    // finds the contents marked as this program's and does not count them.
    m_own = contents;
    m_clipboard->setMimeData(contents, QClipboard::Clipboard);
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard);
    // The text is read back instead of trusting the call, so the result is false when the platform
    // did not take the text, or when the text it holds differs from what was written.
    return mime != nullptr && mime->hasText() && mime->text() == value;
}

}  // namespace app
