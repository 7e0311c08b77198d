#include "app/Theme/FluentButton.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// `text` as it reads, without the marks of its mnemonic ("&&" is one "&").
QString withoutMnemonic(const QString& text)
{
    QString read;
    read.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 == text.size()) {
                break;
            }
            ++i;
        }
        read += text[i];
    }
    return read;
}

// What assistive tools see of a FluentButton: a push button as Qt shows one
// (named by its text, a button with a menu or a toggle read as such, with
// its checked, pressed and default states and its mnemonic or Enter), that
// reads as unavailable and offers no press while it is inert. Qt's own
// reading of a button asks the widget whether it is enabled, which an inert
// button stays so that it keeps the focus: a screen reader read it as
// available, and its press went through Qt's click.
class FluentButtonAccessible final : public QAccessibleWidget
{
public:
    explicit FluentButtonAccessible(FluentButton& button)
        : QAccessibleWidget(&button, QAccessible::Button)
    {
        // The signal a change of its state comes with, as Qt names it.
        addControllingSignal(button.isCheckable() ? QStringLiteral("toggled(bool)")
                                                  : QStringLiteral("clicked()"));
    }

    QAccessible::Role role() const override
    {
        if (button().menu() != nullptr) {
            return QAccessible::ButtonMenu;
        }
        if (button().isCheckable()) {
            return button().autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const FluentButton& shown = button();
        state.disabled = state.disabled || shown.inert();
        state.checkable = shown.isCheckable();
        state.checked = shown.isChecked();
        state.pressed = shown.isDown();
        state.defaultButton = shown.isDefault();
        state.hasPopup = shown.menu() != nullptr;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text;
        if (kind == QAccessible::Name) {
            text = widget()->accessibleName();
            if (text.isEmpty()) {
                text = withoutMnemonic(button().text());
            }
        } else if (kind == QAccessible::Accelerator) {
            text = button().isDefault()
                       ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                       : QKeySequence::mnemonic(button().text()).toString(QKeySequence::NativeText);
        }
        return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (pressable()) {
            if (role() == QAccessible::ButtonMenu) {
                names << showMenuAction();
            } else {
                names << (button().isCheckable() ? toggleAction() : pressAction());
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        const bool press = action == pressAction() || action == showMenuAction();
        if (!press && action != toggleAction()) {
            QAccessibleWidget::doAction(action);
        } else if (!pressable()) {
            return;
        } else if (press && button().menu() != nullptr) {
            button().showMenu();
        } else if (press) {
            button().animateClick();
        } else {
            button().toggle();
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction()) {
            return {button().shortcut().toString(QKeySequence::NativeText)};
        }
        return {};
    }

private:
    FluentButton& button() const { return *static_cast<FluentButton*>(widget()); }
    bool pressable() const { return widget()->isEnabled() && !button().inert(); }
};

QAccessibleInterface* accessibleFluentButton(const QString& className, QObject* object)
{
    // Asked for each class from the object's own up: its subclasses too.
    if (className == QLatin1String("app::FluentButton")) {
        if (auto* button = qobject_cast<FluentButton*>(object)) {
            return new FluentButtonAccessible(*button);
        }
    }
    return nullptr;
}

}  // namespace

FluentButton::FluentButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFluentButton);
        return true;
    }();
    (void)installed;
    setAutoDefault(false);
    setFont(Appearance::font(theme::kBody));
    // Repainted as the pointer comes and goes; state() asks underMouse().
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void FluentButton::setAccent(bool accent)
{
    m_accent = accent;
    update();
}

void FluentButton::setCompact(bool compact)
{
    m_compact = compact;
    restyle();
}

void FluentButton::setMinWidth(int width)
{
    m_minWidth = width;
    restyle();
}

void FluentButton::setSurface(std::optional<RGB> surface)
{
    m_surface = surface;
    update();
}

void FluentButton::setInert(bool inert)
{
    if (inert == m_inert) {
        return;
    }
    m_inert = inert;
    // A press begun before it went inert ends without a click.
    setDown(false);
    update();
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

ControlState FluentButton::state() const
{
    const bool enabled = isEnabled() && !m_inert;
    return {enabled, enabled && underMouse(), enabled && isDown()};
}

ButtonColors FluentButton::colors() const
{
    return ControlColors::fluentButton(Appearance::paletteOf(*this), m_accent, m_surface, state());
}

QSize FluentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padding = m_compact ? kCompactPadding : kPadding;
    const QSize label = metrics.size(Qt::TextShowMnemonic, text());
    const int height = std::max(m_compact ? kCompactHeight : kHeight, label.height());
    return {std::max(m_minWidth, label.width() + 2 * padding), height};
}

QSize FluentButton::minimumSizeHint() const { return sizeHint(); }

void FluentButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const ButtonColors colours = colors();
    paintControlFrame(painter, rect(), kRadius, colours.fill, colours.border);
    if (hasFocus() && m_keyboardFocus) {
        paintFocusRing(painter, rect(), kRadius, colours.text);
    }
    painter.setPen(Appearance::color(colours.text));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void FluentButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QPushButton::changeEvent(event);
}

void FluentButton::takeFocus()
{
    setFocus(Qt::OtherFocusReason);
    m_keyboardFocus = true;
    update();
}

void FluentButton::focusInEvent(QFocusEvent* event)
{
    // The focus a program moves here (Cancel coming in Connect's place, a
    // dialog's default button) is marked as one the keyboard moved: the
    // person did not choose where it went and must see it. Only a click
    // leaves a button unmarked.
    if (const auto marks = marksFocus(*this, event->reason())) {
        m_keyboardFocus = *marks;
    }
    QPushButton::focusInEvent(event);
}

bool FluentButton::event(QEvent* event)
{
    // Its mnemonic, or a shortcut set on it.
    if (m_inert && event->type() == QEvent::Shortcut) {
        return true;
    }
    return QPushButton::event(event);
}

void FluentButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses a button as much as Return does; the keys go on to the
    // controls around it, as they would around a button turned off.
    if (m_inert && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select ||
                    event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    // The modifiers the dialog's own Return accepts.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool enter =
        (event->key() == Qt::Key_Return && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier);
    if (enter) {
        // Once per press, as Space: the button may hand its place to another
        // (Connect to Cancel), which a repeat would press.
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool FluentButton::hitButton(const QPoint& position) const
{
    return !m_inert && rect().contains(position);
}

void FluentButton::restyle()
{
    updateGeometry();
    update();
}

}  // namespace app
