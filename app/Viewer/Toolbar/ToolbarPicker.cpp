#include "app/Viewer/Toolbar/ToolbarPicker.hpp"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Toolbar/PickerModel.hpp"

namespace app {

ToolbarPicker::ToolbarPicker(QActionGroup& group, int width, std::string_view hint, QWidget* parent)
    : QComboBox(parent),
      m_group(group),
      m_hint(toQString(std::string(hint))),
      m_model(new PickerModel(group, this))
{
    setFixedWidth(width);
    setFocusPolicy(Qt::NoFocus);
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

void ToolbarPicker::updateTip()
{
    const bool whole = !cut();
    setToolTip(whole ? m_hint : currentText());
    // The cut entry's tip is its text, which shows whatever the hints say.
    HintSwitch::setPreview(*this, whole ? std::nullopt : std::optional<bool>(true));
}

}  // namespace app
