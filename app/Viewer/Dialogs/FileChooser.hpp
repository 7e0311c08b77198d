#pragma once

#include <QString>

#include "app/core/Viewer/Window/ChooserNames.hpp"

class QFileDialog;
class QFontMetrics;
class QTreeView;

namespace app {

// The look of a viewer window's file chooser (Qt's own dialog): its detail
// list shares its width among Name, Size, Type and Date as chooserColumns
// says (the size whole first, the name at least half the list, then the
// date and the type, the name taking what is left) when the chooser opens
// and when its folder changes, measured again as the folder's entries come
// in and as the list changes size until the person drags a column's edge;
// every column stays one the person can resize. A name without room is cut
// (cutName) so that it reads unlike the other names of its folder. (Qt's
// fixed widths cut "20.5 GiB" and the dates while the name column held
// empty room; with the names given their room first, Size, Type and Date
// showed only "…" on a small screen, and names alike at their start and end
// read the same once cut in their middle.) Main thread only.
class FileChooser
{
public:
    FileChooser() = delete;

    static void fitColumns(QFileDialog& chooser);
    // The chooser's detail list; null when Qt's dialog has none.
    static QTreeView* detailList(const QFileDialog& chooser);

    // `name` as it fits `room` pixels of `metrics`: whole when it fits; else
    // cut in its middle, as Qt cuts names, when that shows where it differs
    // from every name like it (`part`, from chooserNames); else cut on both
    // sides of that part, which shows between the name's start and its end
    // ("Site survey of…north field…drawings.pdf"), or, with no room for that,
    // from its start ("…north field, with bou…").
    static QString cutName(const QString& name, const chooserNames::Part& part,
                           const QFontMetrics& metrics, int room);
};

}  // namespace app
