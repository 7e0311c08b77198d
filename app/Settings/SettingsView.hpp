#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/Util/Subscription.hpp"

#include "app/Theme/ModalDialog.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

class QStackedWidget;

namespace kit {
class SettingsStore;
}

namespace app {

class FluentCheckbox;
class FocusScrollArea;
class SettingsTabs;

// The settings dialog: "Tollivane settings", the tab strip, and three pages
// ("This computer", "Viewing", "General") stacked so that switching never
// changes the dialog's size; only the page on show can be reached. It edits
// the draft only. Save queues on the store a change of just the fields that
// differ from the draft's start, switches the hover hints when that option
// changed, and reports the viewer options changed (perhaps none); Cancel,
// Escape and the close button report nothing. The dialog's own hover hints
// follow the hint checkbox at once. On a screen too small for the whole
// dialog, the pages scroll and the dialog fits the screen with its buttons
// in sight: Tab stops at them, marked, where the arrows scroll them, and a
// page opens at its top. Main thread only.
class SettingsView final : public ModalDialog
{
    Q_OBJECT
public:
    using OnDone = std::function<void(std::optional<SettingsChange>)>;
    static constexpr int kPageWidth = 460;
    // The least height of the pages when they scroll: a card's first lines.
    static constexpr int kLeastPagesHeight = 80;
    // The room between the pages' cards and their scroll bar.
    static constexpr int kBarGap = 8;

    SettingsView(std::shared_ptr<kit::SettingsStore> store, std::shared_ptr<SettingsDraft> draft,
                 OnDone onDone, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsTabs* tabs() const { return m_tabs; }
    QStackedWidget* pages() const { return m_pages; }
    // The area the pages scroll in on a small screen; null where they fit.
    FocusScrollArea* pagesScroller() const { return m_scroller; }
    FluentTextField* nameField() const { return m_name; }
    // The checkboxes in page order: the five viewing options, then hints and
    // Tailscale.
    const std::vector<FluentCheckbox*>& checkboxes() const { return m_boxes; }

    void accept() override;

protected:
    void cancel() override;

private:
    QWidget* page(int index);
    // On a screen with too little room, puts the pages in a scroll area.
    void fitScreen();

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<SettingsDraft> m_draft;
    const OnDone m_onDone;
    SettingsTabs* m_tabs;
    QStackedWidget* m_pages;
    FocusScrollArea* m_scroller = nullptr;
    // Each page's content, as wide as the page.
    std::vector<QWidget*> m_pageContents;
    FluentTextField* m_name = nullptr;
    std::vector<FluentCheckbox*> m_boxes;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
