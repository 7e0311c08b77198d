#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace app {

// One read-out of the toolbar: a line of text cut at its end to the width it
// is given, in its own colour, optionally a link. A text that names a file
// (the transfer line's progress) gives up that name first, cut in its
// middle, then the whole name, so that the figures after it ("2 of 3",
// the amount, the rate, the time left) stay whole as long as they fit; only
// then is the rest cut at its end. Its whole text is its accessible name,
// and its tool tip whenever it is cut (unless it has a tip of its own); the
// text may come from the host, so the tip shows it literally.
class ReadOut final : public QWidget
{
    Q_OBJECT

public:
    explicit ReadOut(QWidget* parent = nullptr);

    // `nameLength` characters of `text` from `nameStart` name a file (none
    // when 0).
    void setText(const QString& text, int nameStart = 0, int nameLength = 0);
    const QString& text() const { return m_text; }
    // A tip shown whether or not the text is cut; empty: the whole text when
    // cut.
    void setTip(const QString& tip);
    void setColor(const QColor& color);
    void setUnderline(bool underline);
    // A link runs `onClick` and shows the pointing hand.
    void setLink(std::function<void()> onClick);
    bool isLink() const { return static_cast<bool>(m_onClick); }
    // The width of the whole text.
    int wantedWidth() const;
    // The text as it is shown now, cut to the width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTip();

    QString m_text;
    int m_nameStart = 0;
    int m_nameLength = 0;
    QString m_tip;
    QColor m_color;
    std::function<void()> m_onClick;
};

}  // namespace app
