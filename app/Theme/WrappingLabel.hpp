#pragma once

#include <QLabel>

class QTextLayout;

namespace app {

// A label of plain text in lines as wide as the label: broken between words,
// and inside a word only where that word alone is wider than the label (in a
// narrow tile), so that no line ever runs past the label's edges. A plain
// word-wrapped label lets such a word run out of its box, cut at both sides
// when centred ("navailable"). Its lines follow its alignment; its height
// follows its width (heightForWidth) and its least width is one letter's.
// Its text and accessible text stay the label's. Main thread only.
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
    // Lays the text out in lines `width` wide; returns the height it takes.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

}  // namespace app
