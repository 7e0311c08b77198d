#include "app/Theme/ElidingButton.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>
#include <optional>

#include "app/Theme/Elision.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"

namespace app {

ElidingButton::ElidingButton(const QString& title, std::string_view hint, QWidget* parent)
    : FluentButton(title, parent), m_title(title), m_hint(toQString(hint))
{
    setAccessibleName(m_title);
    // The row may give it less than its whole title.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    HintSwitch::setHint(*this, hint);
    measure();
}

QSize ElidingButton::sizeHint() const { return m_whole; }

QSize ElidingButton::minimumSizeHint() const
{
    return {std::min(m_whole.width(), leastElidedWidth(fontMetrics(), m_title) + 2 * padding()),
            m_whole.height()};
}

int ElidingButton::padding() const { return compact() ? kCompactPadding : kPadding; }

void ElidingButton::measure()
{
    // The button measures the text it shows: the whole title, for now.
    setText(m_title);
    m_whole = FluentButton::sizeHint();
    fit();
}

void ElidingButton::fit()
{
    const QString shown =
        width() >= m_whole.width()
            ? m_title
            : fontMetrics().elidedText(m_title, Qt::ElideRight, width() - 2 * padding());
    // The layout sizes the button by its whole title (sizeHint), so showing
    // less moves nothing.
    if (shown != text()) {
        setText(shown);
    }
    const bool cut = elided();
    setToolTip(cut ? m_title : m_hint);
    HintSwitch::setPreview(*this, cut ? std::optional(true) : std::nullopt);
}

void ElidingButton::resizeEvent(QResizeEvent* event)
{
    FluentButton::resizeEvent(event);
    fit();
}

void ElidingButton::changeEvent(QEvent* event)
{
    FluentButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measure();
    }
}

}  // namespace app
