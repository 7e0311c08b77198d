#include "app/Main/TextLink.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// Room above and below the label for the keyboard-focus mark; none at the
// sides, so the link lines up with the text above it.
constexpr int kMargin = 2;

// What assistive tools see of a TextLink: a link named by its text, described
// by its help, with a press action.
class TextLinkAccessible final : public QAccessibleWidget
{
public:
    explicit TextLinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* link = static_cast<const TextLink*>(widget());
        switch (kind) {
            case QAccessible::Name:
                return link->text();
            case QAccessible::Description:
                return link->toolTip();
            default:
                return QAccessibleWidget::text(kind);
        }
    }

    QStringList actionNames() const override
    {
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && widget()->isEnabled()) {
            static_cast<TextLink*>(widget())->click();
        }
    }
};

QAccessibleInterface* accessibleTextLink(const QString& className, QObject* object)
{
    if (className == QLatin1String("app::TextLink") && object != nullptr &&
        object->isWidgetType()) {
        return new TextLinkAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

TextLink::TextLink(const QString& text, const QString& help, QWidget* parent)
    : QPushButton(text, parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleTextLink);
        return true;
    }();
    (void)installed;

    setAutoDefault(false);
    setFlat(true);
    QFont body = Appearance::font(theme::kBody);
    body.setUnderline(true);
    setFont(body);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(help);
    // Its help is the address it opens, not an explanation to switch off.
    HintSwitch::setPreview(*this, true);
}

QSize TextLink::sizeHint() const
{
    return QFontMetrics(font()).size(Qt::TextSingleLine, text()) + QSize(0, 2 * kMargin);
}

QSize TextLink::minimumSizeHint() const { return sizeHint(); }

void TextLink::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Appearance::color(theme::kAccent));
    painter.drawText(rect().adjusted(0, kMargin, 0, -kMargin),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus() && m_keyboardFocus) {
        paintFocusRing(painter, QRectF(rect()).adjusted(-2, -2, 2, 2), 5, theme::kAccent);
    }
}

void TextLink::focusInEvent(QFocusEvent* event)
{
    if (const auto marks = marksFocus(*this, event->reason())) {
        m_keyboardFocus = *marks;
    }
    QPushButton::focusInEvent(event);
}

bool TextLink::hitButton(const QPoint& position) const { return rect().contains(position); }

}  // namespace app
