#pragma once

#include <QLabel>

namespace app {

// A label of one line of plain text that may be narrower than its text, as
// the main window's heading and look status in a narrow tile: the text is
// then drawn cut at its end with an ellipsis, and resting the pointer on the
// label shows the whole text, whatever the hover-hint switch says (it is a
// status text, not a hint). Its frame, margin, indent, alignment and colours
// stay QLabel's; its text, size hint and accessible text are the whole
// text's. Its smallest width holds the text's first letter and the ellipsis
// (leastElidedWidth), measured again whenever its text or font changes.
// A rich or word-wrapped text is QLabel's to draw, uncut. Main thread only.
class ElidingLabel final : public QLabel
{
    Q_OBJECT

public:
    // Plain text: it may come from a peer or the network.
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);

    // Whether the text is cut at the label's width now.
    bool elided() const;
    // The text as drawn now: whole, or its beginning and the ellipsis.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the label cuts its text at all: one line of plain text.
    bool cuts() const;
    // Where QLabel draws its text: the contents less the margin and the
    // indent at the aligned side.
    QRect textBox() const;
    // The text's alignment, mirrored for a text that reads right to left.
    Qt::Alignment textAlignment() const;
};

}  // namespace app
