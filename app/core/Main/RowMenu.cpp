/*
 * Builds a row's context menu, gives each entry its text and hover hint, and carries out the
 * chosen entry. entries picks by the row's state: an offline row gets wake-up, plus stop-waiting
 * while the directory is waking it; an online row gets connect. A manually added row also gets a
 * separator and remove. label and hint give empty text for the separator, and run does nothing for
 * it; the other entries call the model's directory or connection.
 */
#include "app/core/Main/RowMenu.hpp"

#include "kit/Clipboard/Pasteboard.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "app/core/Main/MainHints.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app {

std::vector<RowMenu::Entry> RowMenu::entries(MainModel& model, const DeviceRow& row)
{
    std::vector<Entry> list;
    // Example: an offline, unpinned, manually added row that is being woken gives wakeUp,
    // stopWaiting, rename, pinToTop, forget, separator, remove.
    if (row.offline()) {
        list.push_back(Entry::wakeUp);
        if (model.directory().waking().get().contains(row.id)) {
            list.push_back(Entry::stopWaiting);
        }
    } else {
        list.push_back(Entry::connect);
    }
    list.push_back(Entry::rename);
    list.push_back(row.favourite ? Entry::unpin : Entry::pinToTop);
    // Forget goes to offline rows and copy address to the others, so exactly one of the two shows.
    list.push_back(row.offline() ? Entry::forget : Entry::copyAddress);
    if (model.directory().isManual(row)) {
        list.push_back(Entry::separator);
        list.push_back(Entry::remove);
    }
    return list;
}

std::string_view RowMenu::label(Entry entry)
{
    switch (entry) {
        case Entry::wakeUp:
            return mainTexts::kWakeUp;
        case Entry::stopWaiting:
            return mainTexts::kStopWaiting;
        case Entry::connect:
            return mainTexts::kConnect;
        case Entry::rename:
            return mainTexts::kRenameEntry;
        case Entry::pinToTop:
            return mainTexts::kPinToTop;
        case Entry::unpin:
            return mainTexts::kUnpin;
        case Entry::forget:
            return mainTexts::kForget;
        case Entry::copyAddress:
            return mainTexts::kCopyAddress;
        case Entry::separator:
            return {};
        case Entry::remove:
            return mainTexts::kRemove;
    }
    // Reached only by a value outside the enumeration, which gets empty text, like the separator.
    return {};
}

std::string_view RowMenu::hint(Entry entry)
{
    namespace menuHints = hints::listMenu;
    switch (entry) {
        case Entry::wakeUp:
            return menuHints::kWakeUp;
        case Entry::stopWaiting:
            return menuHints::kStopWaiting;
        case Entry::connect:
            return menuHints::kConnect;
        case Entry::rename:
            return menuHints::kRename;
        case Entry::pinToTop:
            return menuHints::kPinToTop;
        case Entry::unpin:
            return menuHints::kUnpin;
        case Entry::forget:
            return menuHints::kForget;
        case Entry::copyAddress:
            return menuHints::kCopyAddress;
        case Entry::separator:
            return {};
        case Entry::remove:
            return menuHints::kRemove;
    }
    return {};
}

void RowMenu::run(MainModel& model, const std::function<void(const DeviceRow&)>& rename,
                  const DeviceRow& row, Entry entry, kit::Pasteboard& pasteboard)
{
    switch (entry) {
        case Entry::wakeUp:
            model.directory().wake(row, false);
            return;
        case Entry::stopWaiting:
            model.directory().stopWaking(row);
            return;
        case Entry::connect:
            model.connection().connect(row, true);
            return;
        case Entry::rename:
            // The rename callback may be empty; then this entry does nothing, and any dialog is
            // left to the caller's callback.
            if (rename) {
                rename(row);
            }
            return;
        case Entry::pinToTop:
        case Entry::unpin:
            // The state as drawn decides, so "Pin to top" always pins.
            model.directory().setFavourite(row, !row.favourite);
            return;
        case Entry::forget:
            model.directory().forget(row);
            return;
        case Entry::copyAddress:
            // A row without a peer has no address to copy, so the clipboard is left as it was.
            if (row.peer) {
                pasteboard.write(row.peer->address.description());
            }
            return;
        case Entry::separator:
            return;
        case Entry::remove:
            // entries offers this entry only to rows that isManual accepted; run does not check
            // that again.
            model.directory().removeManual(row);
            return;
    }
}

}  // namespace app
