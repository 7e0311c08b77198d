#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace app {

// The blue band across the top of the main window: the logo, this
// computer's name and one line of status, both cut with an ellipsis when
// they do not fit, and then shown whole as a tool tip. The same colours in
// the light and the dark look. Both texts are drawn as plain text. Main
// thread only.
class HeaderBand final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 76;
    static constexpr int kInsetV = 14;
    static constexpr int kInsetH = 18;
    static constexpr int kLogoSize = 48;
    static constexpr int kSpacing = 12;
    static constexpr int kNameHeight = 28;
    static constexpr int kStatusHeight = 20;

    explicit HeaderBand(QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    const QString& status() const { return m_status; }
    void setName(const QString& name);
    void setStatus(const QString& status);
    // The logo drawn; the application's logo unless a test gives another.
    void setLogo(const QImage& logo);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the name or the status is cut at the band's width now.
    bool cut() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The width of the texts' column.
    int textWidth() const;

    QString m_name;
    QString m_status;
    QImage m_logo;
};

}  // namespace app
