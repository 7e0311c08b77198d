/*
 * Builds a row of Tab buttons bound to an observable index. Clicks and the Ctrl+Tab shortcuts only
 * set the observable, and the subscription then marks the matching tab, so a change made elsewhere
 * shows the same way. stepped() wraps an index around the tab count. Tabs take no focus, so the
 * keyboard reaches them only through the shortcuts on the strip.
 */
#include "app/Settings/SettingsTabs.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/QtText.hpp"
#include "app/core/Settings/SettingsTexts.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

// One tab: its title over the bar, with 6/10/2/10 px of padding that is
// part of what a click hits.
class SettingsTabs::Tab final : public QAbstractButton
{
public:
    static constexpr QMargins kPadding{10, 6, 10, 2};
    // Vertical room between the title's line and the selection bar below it.
    static constexpr int kGap = 5;

    Tab(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleDescription(toQString(settingsTexts::kTab));
        // Keyboard focus would stop on each tab; the strip's shortcuts step through them instead.
        setFocusPolicy(Qt::NoFocus);
    }

    void setSelected(bool selected)
    {
        // Only a real change repaints, since the subscription calls setSelected on every tab for
        // each change.
        if (selected != m_selected) {
            m_selected = selected;
            update();
        }
    }
    bool selected() const { return m_selected; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // A title 60 px wide in a font 16 px high gives a hint of 80 wide and 16 + 5 + kBarHeight
        // + 8 high.
        return {metrics.horizontalAdvance(text()) + kPadding.left() + kPadding.right(),
                metrics.height() + kGap + kBarHeight + kPadding.top() + kPadding.bottom()};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = Appearance::paletteOf(*this);
        const QRect inner = rect().marginsRemoved(kPadding);
        const QFontMetrics metrics(font());
        painter.setPen(Appearance::color(m_selected ? palette.text() : palette.secondaryText()));
        // The title sits in the top metrics.height() of the inner rect; the gap and bar fill the
        // rest.
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), metrics.height()),
                         Qt::AlignCenter | Qt::TextSingleLine, text());
        if (m_selected) {
            // inner.bottom() is the inner rect's last pixel row, so the + 1 makes the bar end
            // exactly on that row, just above the 2 px bottom padding.
            const QRectF bar(inner.left(), inner.bottom() + 1 - kBarHeight, inner.width(),
                             kBarHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Appearance::color(theme::kAccent));
            painter.drawRoundedRect(bar, 1.5, 1.5);
        }
    }

private:
    bool m_selected = false;
};

int SettingsTabs::stepped(int selected, int delta, int count)
{
    // With no tabs, the index is returned unchanged, which avoids a modulo by zero.
    if (count <= 0) {
        return selected;
    }
    // C++'s % keeps the sign of its left side, hence the + count. For selected 0, delta −1 and
    // count 3: −1 % 3 = −1, + 3 = 2, 2 % 3 = 2, so the last tab. For selected 2 and delta 1: 3 % 3
    // = 0.
    return ((selected + delta) % count + count) % count;
}

SettingsTabs::SettingsTabs(std::vector<std::string> names, kit::Observable<int>& selected,
                           QWidget* parent)
    : QWidget(parent), m_selected(selected)
{
    auto* row = new QHBoxLayout(this);
    // The first title starts where the strip does.
    row->setContentsMargins(-Tab::kPadding.left(), 0, 0, 0);
    row->setSpacing(kSpacing);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* tab = new Tab(toQString(names[i]), this);
        connect(tab, &QAbstractButton::clicked, this,
                [this, i] { m_selected.set(static_cast<int>(i)); });
        row->addWidget(tab);
        m_tabs.push_back(tab);
    }
    row->addStretch(1);
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    // Ctrl+Shift+Tab arrives as Ctrl+Shift+Backtab from most keyboards.
    auto* backtab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(next, &QShortcut::activated, this, [this] { step(1); });
    connect(previous, &QShortcut::activated, this, [this] { step(-1); });
    connect(backtab, &QShortcut::activated, this, [this] { step(-1); });

    const auto show = [this](int index) {
        for (std::size_t i = 0; i < m_tabs.size(); ++i) {
            m_tabs[i]->setSelected(static_cast<int>(i) == index);
        }
    };
    // Kept in m_watch so the subscription lasts as long as this strip; the following call shows
    // the current value now.
    m_watch = m_selected.subscribe(show);
    show(m_selected.get());
}

// at() throws std::out_of_range for an index outside the tabs.
QWidget* SettingsTabs::tab(int index) const { return m_tabs.at(static_cast<std::size_t>(index)); }

void SettingsTabs::step(int delta)
{
    // The step reads the observable's current value, so it starts from a selection made elsewhere
    // as well.
    m_selected.set(stepped(m_selected.get(), delta, static_cast<int>(m_tabs.size())));
}

}  // namespace app
