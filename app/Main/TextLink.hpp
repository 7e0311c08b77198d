#pragma once

#include <QPushButton>

namespace app {

// A link in running text: its label in the body font, accent blue and
// underlined, with no frame or fill; pressing it (a click, Space, or the
// accessible press action) emits clicked(). Its hover help shows whether or
// not hover hints are switched on. Over it the pointer is a pointing hand,
// which Qt takes back when the pointer leaves or the link goes away. It
// marks its keyboard focus as the buttons do (marksFocus): a focus back with
// its window, from the menu bar or a menu keeps the mark it had. Assistive
// tools see it as a link. Main thread only.
class TextLink final : public QPushButton
{
    Q_OBJECT

public:
    TextLink(const QString& text, const QString& help, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool m_keyboardFocus = false;
};

}  // namespace app
