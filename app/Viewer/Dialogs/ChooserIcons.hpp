#pragma once

class QFileDialog;

namespace app {

// The pictures of every file chooser the program opens, made once and shared
// by all of them. Qt's chooser (its own, not the desktop's) makes new ones
// for each chooser: its buttons' arrows from the style; the folder and file
// pictures of its list, its side bar, its path picker and its completer
// from an icon provider of its own; and, each time its list's header is
// drawn, the header's picture. Qt keeps each picture it draws at a size,
// and its disabled look, in its pixmap cache under that picture's identity:
// every chooser shown left about 20 kB there that no later chooser found,
// and a file sent through a chooser with its path typed about 32 kB, until
// the cache held its 10 MB after some 400 sends. Choosers that show the same
// pictures find what the first one left. The shared pictures live as long
// as the application; main thread only.
class ChooserIcons
{
public:
    ChooserIcons() = delete;

    // Gives `chooser`, just made, the shared pictures in place of its own.
    static void share(QFileDialog& chooser);
};

}  // namespace app
