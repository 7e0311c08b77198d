#pragma once

#include <QString>
#include <string_view>

#include "app/Theme/FluentButton.hpp"

namespace app {

// A button that may be narrower than its title, as one of the main
// window's row in a narrow tile: the title is then cut at its end with an
// ellipsis, and the whole title is the button's tool tip, shown whatever the
// hover-hint switch says, in place of its hint (which comes back with the
// whole title). Its size hint is the whole title's, its smallest width holds
// the title's first letter and the ellipsis (leastElidedWidth), and
// assistive tools read the whole title. The title is set once, at
// construction. Main thread only.
class ElidingButton final : public FluentButton
{
    Q_OBJECT

public:
    // `hint` is a text of app::hints.
    ElidingButton(const QString& title, std::string_view hint, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // The title is cut now.
    bool elided() const { return text() != m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The whole title's size, measured as the button measures its text.
    void measure();
    // Shows the title whole, or cut to the width there is.
    void fit();
    int padding() const;

    const QString m_title;
    const QString m_hint;
    QSize m_whole;
};

}  // namespace app
