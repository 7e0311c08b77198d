#pragma once

#include <QLabel>

class QTextLayout;

namespace app {

// A label of plain text in lines as wide as the label: broken between words,
// and inside a word only where that word alone is wider than the label (in a
// narrow tile), so that no line ever runs past the label's edges. A plain
// word-wrapped label lets such a word run out of its box, cut at both sides
// when centred ("navailable"). Its lines follow its alignment; its height
// follows its width (heightForWidth: the lines its text takes at that width).
// Its least width is its widest letter's (a character as a person reads
// it, which may be several code units), and its least height that of its
// text in unbroken lines, as QLabel's: a layout that gives it less height
// than its lines need at its width asks heightForWidth. Its frame, margin,
// colours (disabled and inactive too), text and accessible text stay
// QLabel's. Main thread only.
class WrappingLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What lies between the label's edges and its lines: the frame, the
    // contents margins and the margin, as QLabel leaves them.
    QMargins beside() const;
    // Lays the text out in lines `width` wide; returns the height it takes.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

}  // namespace app
