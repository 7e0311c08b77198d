#include "app/Viewer/Toolbar/ToolbarPicker.hpp"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/ControlPainting.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Toolbar/PickerModel.hpp"

namespace app {
namespace {

// The corners of the style's box.
constexpr qreal kFocusRadius = 3;

}  // namespace

ToolbarPicker::ToolbarPicker(QActionGroup& group, int width, std::string_view hint, QWidget* parent)
    : QComboBox(parent),
      m_group(group),
      m_hint(toQString(std::string(hint))),
      m_model(new PickerModel(group, this))
{
    setFixedWidth(width);
    setModel(m_model);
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

void ToolbarPicker::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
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
