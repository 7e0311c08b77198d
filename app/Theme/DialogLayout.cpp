/*
 * Builds a fixed column with a content layout above a button row. It exposes the content layout,
 * and an addButton that appends to the right of a leading stretch.
 */
#include "app/Theme/DialogLayout.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

DialogLayout::DialogLayout(QWidget* parent)
    : QWidget(parent), m_content(new QVBoxLayout), m_buttons(new QHBoxLayout)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setMinimumWidth(kMinWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_content->setContentsMargins(20, 18, 20, 0);
    m_content->setSpacing(10);
    column->addLayout(m_content);

    m_buttons->setContentsMargins(20, 16, 20, 18);
    m_buttons->setSpacing(8);
    // Because the stretch comes first, every button added later is pushed to the right end.
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
}

void DialogLayout::addContent(QWidget* item) { m_content->addWidget(item); }

void DialogLayout::addButton(QPushButton* button, bool isDefault)
{
    // With auto-default off, giving the focus to another button never takes the default away from
    // the one chosen.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    m_buttons->addWidget(button, 0, Qt::AlignVCenter);
}

}  // namespace app
