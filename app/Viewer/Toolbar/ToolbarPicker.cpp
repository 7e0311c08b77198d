#include "app/Viewer/Toolbar/ToolbarPicker.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Toolbar/PickerModel.hpp"

namespace app {
namespace {

// The corners of the style's box.
constexpr qreal kFocusRadius = 3;

// Return or Enter, alone or on the keypad: what opens the closed picker and
// chooses in its list.
bool isEnter(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           modifiers == Qt::NoModifier;
}

}  // namespace

ToolbarPicker::ToolbarPicker(QActionGroup& group, int width, std::string_view hint, QWidget* parent)
    : QComboBox(parent),
      m_group(group),
      m_hint(toQString(std::string(hint))),
      m_model(new PickerModel(group, this))
{
    setFixedWidth(width);
    setModel(m_model);
    // After the list's own filter, which Qt installs as it makes the list:
    // this one sees each key first.
    view()->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, &ToolbarPicker::updateTip);
    // The entry shown follows the action's check, not the choice.
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (QAction* chosen = m_model->actionAt(row)) {
            chosen->trigger();
        }
        follow(false);
    });
    follow(true);
}

void ToolbarPicker::follow(bool refilled)
{
    if (refilled) {
        m_model->refilled();
    }
    const int row = m_model->checkedRow();
    if (row != currentIndex()) {
        setCurrentIndex(row);
    }
    setEnabled(m_group.isEnabled());
}

void ToolbarPicker::initStyleOption(QStyleOptionComboBox* option) const
{
    QComboBox::initStyleOption(option);
    // The style draws the text one pixel inside the edit field's edges.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    const int room = std::max(0, field.width() - 2);
    option->currentText = fontMetrics().elidedText(option->currentText, Qt::ElideRight, room);
}

QString ToolbarPicker::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return option.currentText;
}

void ToolbarPicker::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    updateTip();
}

void ToolbarPicker::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateTip();
    }
}

void ToolbarPicker::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    // Only Tab gives it the focus (a click opens its list and leaves the
    // focus where it was), so a focus it has is the keyboard's.
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, rect(), kFocusRadius, Appearance::paletteOf(*this).text());
    }
}

bool ToolbarPicker::eventFilter(QObject* watched, QEvent* event)
{
    // Qt's list chooses and closes at the check for shortcuts that comes
    // before a key's press. Where the window system gives the press to the
    // window with the keyboard (Wayland), that window then delivers it to
    // the picker, the list gone by then: the press is known by its key and
    // time, and dropped once this delivery is over.
    if (watched == view() && view()->isVisible() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (isEnter(key)) {
            m_chose = Press{key.key(), key.timestamp()};
            QTimer::singleShot(0, this, [this] { m_chose.reset(); });
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void ToolbarPicker::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(*event)) {
        const bool chose =
            m_chose && m_chose->key == event->key() && m_chose->timestamp == event->timestamp();
        m_chose.reset();
        if (!chose && !event->isAutoRepeat()) {
            showPopup();
        }
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void ToolbarPicker::updateTip()
{
    const bool whole = !cut();
    setToolTip(whole ? m_hint : currentText());
    // The cut entry's tip is its text, which shows whatever the hints say.
    HintSwitch::setPreview(*this, whole ? std::nullopt : std::optional<bool>(true));
}

}  // namespace app
