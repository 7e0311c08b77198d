#pragma once

class QFileDialog;
class QTreeView;

namespace app {

// The look of a viewer window's file chooser (Qt's own dialog): its detail
// list shows Size, Type and Date whole, each column as wide as what it
// holds (re-measured as the folder's entries come in), and the name takes
// the width left. Qt's fixed widths cut "20.5 GiB" and the dates while the
// name column held empty room. Main thread only.
class FileChooser
{
public:
    FileChooser() = delete;

    static void fitColumns(QFileDialog& chooser);
    // The chooser's detail list; null when Qt's dialog has none.
    static QTreeView* detailList(const QFileDialog& chooser);
};

}  // namespace app
