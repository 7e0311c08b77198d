#pragma once

class QDialog;

namespace app {

// How every dialog and message box of a window is shown: window-modal (it
// blocks its own window only) with a title bar and a close button, but no
// minimise or maximise button, which such a dialog has no use for; and
// within its screen, as every window is (WindowPlacement::keepWithinScreen).
// Main thread only.
namespace WindowModal {

// Call once, before the dialog is first shown.
void apply(QDialog& dialog);

}  // namespace WindowModal
}  // namespace app
