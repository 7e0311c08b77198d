#pragma once

class QFileDialog;
class QTreeView;

namespace app {

// The look of a viewer window's file chooser (Qt's own dialog): its detail
// list gives the name column its room first, then Size, Type and Date each
// as wide as what it holds while the list has room, the name taking what
// is left (chooserColumns), when the chooser opens and when its folder
// changes, measured again as the folder's entries come in and as the list
// changes size until the person drags a column's edge. Every column stays
// one the person can resize. Qt's fixed widths cut "20.5 GiB" and the
// dates while the name column held empty room; the other columns measured
// first squeezed the names to nothing on a small screen (1024 x 768 at
// scale 2); columns fitted at every change could not be resized at all.
// Main thread only.
class FileChooser
{
public:
    FileChooser() = delete;

    static void fitColumns(QFileDialog& chooser);
    // The chooser's detail list; null when Qt's dialog has none.
    static QTreeView* detailList(const QFileDialog& chooser);
};

}  // namespace app
