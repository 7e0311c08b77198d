#pragma once

#include <QObject>

class QLabel;

namespace app {

// Lets a one-line label of the program's own text be narrower than its
// text, as the main window's heading and look status in a narrow tile: it
// is then drawn cut at its end with an ellipsis, and resting the pointer on
// it shows the whole text, whatever the hover-hint switch says. The label
// keeps its whole text, size hint and accessible text; drawn whole, it is
// drawn by the label itself, as before. Owned by the label; main thread only.
class LineElision final : public QObject
{
public:
    // Call once the label has its font.
    static void apply(QLabel& label);

    // Whether the label's text is cut at the label's width now.
    static bool cut(const QLabel& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LineElision(QLabel& label);

    QLabel& m_label;
};

}  // namespace app
