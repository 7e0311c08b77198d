#include "app/Theme/HintSwitch.hpp"

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "app/QtText.hpp"
#include "app/core/Theme/HintRule.hpp"

namespace app {
namespace {

// The dynamic property that holds a widget's preview.
constexpr const char* kPreviewProperty = "tollivaneHintsPreview";

}  // namespace

HintSwitch& HintSwitch::shared()
{
    // Lives as long as the process; the application may be made again in
    // tests, so the filter is re-installed by install().
    static HintSwitch* instance = new HintSwitch;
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
    if (event->type() == QEvent::ToolTip && watched->isWidgetType() &&
        !showsHint(*static_cast<QWidget*>(watched))) {
        // As an empty help text would: nothing shows.
        QToolTip::hideText();
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
