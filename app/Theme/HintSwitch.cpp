#include "app/Theme/HintSwitch.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "app/Theme/QtText.hpp"
#include "app/core/Theme/HintRule.hpp"

namespace app {
namespace {

// The dynamic property that holds a widget's preview.
constexpr const char* kPreviewProperty = "tollivaneHintsPreview";

}  // namespace

HintSwitch& HintSwitch::shared()
{
    // Never destroyed: it filters events as long as any window may get one.
    static auto* instance = new HintSwitch;
    return *instance;
}

void HintSwitch::install(bool enabled)
{
    HintSwitch& hints = shared();
    if (!hints.m_installed) {
        qApp->installEventFilter(&hints);
        hints.m_installed = true;
    }
    hints.setEnabled(enabled);
}

void HintSwitch::setEnabled(bool enabled)
{
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    if (!enabled) {
        QToolTip::hideText();
    }
    emit enabledChanged(enabled);
}

void HintSwitch::setHint(QWidget& widget, std::string_view text)
{
    widget.setToolTip(toQString(text));
}

void HintSwitch::setPreview(QWidget& widget, std::optional<bool> preview)
{
    widget.setProperty(kPreviewProperty, preview ? QVariant(*preview) : QVariant());
}

bool HintSwitch::showsHint(const QWidget& widget)
{
    std::vector<std::optional<bool>> previews;
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kPreviewProperty);
        previews.push_back(value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt);
    }
    return hintShows(previews, shared().m_enabled);
}

bool HintSwitch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!showsHint(*widget)) {
        // As an empty help text would: nothing shows.
        QToolTip::hideText();
        event->accept();
        return true;
    }
    // A menu shows the tool tip of the action under the pointer, when asked.
    // (An action without one answers its own name, which is short.)
    const auto* help = static_cast<QHelpEvent*>(event);
    QString tip = widget->toolTip();
    QRect area;
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        QAction* action = menu->actionAt(help->pos());
        if (!menu->toolTipsVisible() || action == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        tip = action->toolTip();
        area = menu->actionGeometry(action);
    }
    // Short and ready-made tips are Qt's to show.
    if (tip.size() <= kTipLineLength || tip.contains(QLatin1Char('\n')) ||
        Qt::mightBeRichText(tip)) {
        return QObject::eventFilter(watched, event);
    }
    // Qt shows plain text on one line up to half the screen wide; a hint
    // reads better as a short paragraph.
    QToolTip::showText(help->globalPos(), wrappedTip(tip), widget, area, widget->toolTipDuration());
    return true;
}

QString HintSwitch::wrappedTip(const QString& text)
{
    // Greedy: words are put on a line while it stays within the width; a
    // word longer than the width stands on a line of its own.
    QString wrapped;
    qsizetype lineLength = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (lineLength > 0 && lineLength + 1 + word.size() > kTipLineLength) {
            wrapped += QLatin1Char('\n');
            lineLength = 0;
        } else if (lineLength > 0) {
            wrapped += QLatin1Char(' ');
            ++lineLength;
        }
        wrapped += word;
        lineLength += word.size();
    }
    return wrapped;
}

}  // namespace app
