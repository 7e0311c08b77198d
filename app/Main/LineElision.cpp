/*
 * Draws an elided QLabel text by filtering the label's events. The filter takes over painting only
 * while the text is cut, and it handles every tool tip event. cut and painting both measure
 * against textBox, so the two always agree.
 */
#include "app/Main/LineElision.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include "app/Theme/HintSwitch.hpp"

namespace app {
namespace {

// Where the label draws its text.
QRect textBox(const QLabel& label)
{
    const int margin = label.margin();
    // The label's margin is taken off each side of the contents rectangle.
    return label.contentsRect().adjusted(margin, margin, -margin, -margin);
}

}  // namespace

// The label is the parent, so the filter is deleted along with it.
LineElision::LineElision(QLabel& label) : QObject(&label), m_label(label)
{
    label.installEventFilter(this);
}

void LineElision::apply(QLabel& label)
{
    // Owned by the label.
    new LineElision(label);
    // Room for the text's first letter and the ellipsis at the least.
    label.setMinimumWidth(label.fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")) +
                          label.contentsMargins().left() + label.contentsMargins().right());
    // The whole text is a status text, not a hover hint.
    HintSwitch::setPreview(label, true);
}

bool LineElision::cut(const QLabel& label)
{
    return label.fontMetrics().horizontalAdvance(label.text()) > textBox(label).width();
}

bool LineElision::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_label) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Paint && cut(m_label)) {
        const QRect box = textBox(m_label);
        const QString shown =
            m_label.fontMetrics().elidedText(m_label.text(), Qt::ElideRight, box.width());
        QPainter painter(&m_label);
        m_label.style()->drawItemText(
            &painter, box, QStyle::visualAlignment(m_label.layoutDirection(), m_label.alignment()),
            m_label.palette(), m_label.isEnabled(), shown, m_label.foregroundRole());
        // Returning true keeps QLabel from painting the whole text over the elided one.
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        if (cut(m_label)) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               Qt::convertFromPlainText(m_label.text(), Qt::WhiteSpaceNoWrap),
                               &m_label);
        } else {
            QToolTip::hideText();
        }
        // The tool tip event is handled even when the text is not cut; the tool tip is then
        // hidden.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
