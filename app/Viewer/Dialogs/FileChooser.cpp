#include "app/Viewer/Dialogs/FileChooser.hpp"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace app {

QTreeView* FileChooser::detailList(const QFileDialog& chooser)
{
    // Qt's name for it.
    return chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
}

void FileChooser::fitColumns(QFileDialog& chooser)
{
    QTreeView* list = detailList(chooser);
    if (list == nullptr) {
        return;
    }
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace app
