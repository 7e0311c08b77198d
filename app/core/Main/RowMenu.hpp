#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app/core/Main/DeviceRow.hpp"

namespace kit {
class Pasteboard;
}

namespace app {

class MainModel;

// The context menu of one row of the computer list: what it holds for the
// row as the list drew it, and what each entry does. Entries that do not
// apply are left out rather than disabled. Main thread only.
class RowMenu
{
public:
    enum class Entry
    {
        wakeUp,
        stopWaiting,
        connect,
        rename,
        pinToTop,
        unpin,
        forget,
        copyAddress,
        separator,
        remove,
    };

    // The entries for `row`, in menu order.
    static std::vector<Entry> entries(MainModel& model, const DeviceRow& row);
    static std::string_view label(Entry entry);
    // The hover hint; empty for the separator.
    static std::string_view hint(Entry entry);
    // Runs the entry for `row`; Rename calls `rename`, which opens the
    // rename dialog. Copy address writes the row's discovered address (no
    // port) to `pasteboard`.
    static void run(MainModel& model, const std::function<void(const DeviceRow&)>& rename,
                    const DeviceRow& row, Entry entry, kit::Pasteboard& pasteboard);
};

}  // namespace app
