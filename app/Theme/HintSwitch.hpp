#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

class QWidget;
class QEvent;

namespace app {

// Whether hover hints show, for the whole process: it follows the user's
// "show hover hints" setting, and a window's subtree can preview them on or
// off whatever the switch says.
//
// Every control keeps its hint as its tool tip at all times (setHint), so a
// switch never changes a window's structure; one application event filter
// decides, at each tool-tip event, whether the hint shows, and shows a long
// one as a short paragraph. Menus and tool buttons that show their
// actions' tool tips follow the same rule. Main thread only.
class HintSwitch final : public QObject
{
    Q_OBJECT

public:
    // The process's switch. install() puts its filter on the application.
    static HintSwitch& shared();

    // Starts filtering the application's tool-tip events, with hints on or
    // off as the settings say. Calling it again only sets the switch.
    static void install(bool enabled);

    bool enabled() const { return m_enabled; }
    // Hints follow at once in every open window; a hint that is showing
    // when they are switched off is hidden.
    void setEnabled(bool enabled);

    // Gives a control its hint (a text of app::hints).
    static void setHint(QWidget& widget, std::string_view text);

    // Shows (true) or hides (false) the hints of a widget and everything in
    // it whatever the switch says; nothing gives the decision back.
    static void setPreview(QWidget& widget, std::optional<bool> preview);

    // Whether the hint of this widget would show now.
    static bool showsHint(const QWidget& widget);

    // How a plain tool tip of one line is shown: broken at spaces into
    // lines of at most kTipLineLength characters.
    static constexpr qsizetype kTipLineLength = 60;
    static QString wrappedTip(const QString& text);

signals:
    void enabledChanged(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintSwitch() = default;

    bool m_enabled = true;
    bool m_installed = false;
};

}  // namespace app
