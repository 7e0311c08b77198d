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
class SettingsTabs;

// The settings dialog: "Tollivane settings", the tab strip, and three pages
// ("This computer", "Viewing", "General") stacked so that switching never
// changes the dialog's size; only the page on show can be reached. It edits
// the draft only. Save queues on the store a change of just the fields that
// differ from the draft's start, switches the hover hints when that option
// changed, and reports the viewer options changed (perhaps none); Cancel,
// Escape and the close button report nothing. The dialog's own hover hints
// follow the hint checkbox at once. Main thread only.
class SettingsView final : public ModalDialog
{
    Q_OBJECT
public:
    using OnDone = std::function<void(std::optional<SettingsChange>)>;
    static constexpr int kPageWidth = 460;

    SettingsView(std::shared_ptr<kit::SettingsStore> store, std::shared_ptr<SettingsDraft> draft,
                 OnDone onDone, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsTabs* tabs() const { return m_tabs; }
    QStackedWidget* pages() const { return m_pages; }
    FluentTextField* nameField() const { return m_name; }
    // The checkboxes in page order: the five viewing options, then hints and
    // Tailscale.
    const std::vector<FluentCheckbox*>& checkboxes() const { return m_boxes; }

    void accept() override;

protected:
    void cancel() override;

private:
    QWidget* page(int index);

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<SettingsDraft> m_draft;
    const OnDone m_onDone;
    SettingsTabs* m_tabs;
    QStackedWidget* m_pages;
    FluentTextField* m_name = nullptr;
    std::vector<FluentCheckbox*> m_boxes;
    std::vector<kit::Subscription> m_watches;
};

}  // namespace app
