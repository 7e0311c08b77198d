"""The demo viewer's question and chooser as the window manager shows them,
light and dark: the lock question (Keys menu, its last entry) at a readable
width with its title once, and the file chooser (Files menu, "Send
files...") whose Size, Type and Date columns are whole. With
TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept there as PNG
files."""

import os
import re
import subprocess

import harness
import viewer_window_test


class ViewerDialogs(harness.DesktopTest):

    open = viewer_window_test.ViewerWindow.open
    buttons = viewer_window_test.ViewerWindow.buttons

    def frame_width(self, window):
        text = subprocess.run(["xwininfo", "-frame", "-id", str(window)], env=self.desktop.env,
                              capture_output=True, text=True).stdout
        return int(re.search(r"Width:\s+(\d+)", text).group(1))

    def choose(self, window, button, keys):
        """Opens the menu of the toolbar's `button` (counted from the right
        end of the fixed items: -3 Keys, -2 Files) and picks an entry with
        `keys`; gives the window that entry opened once it has the keyboard
        (a dialog), or once it is there (a submenu, which the keys that
        opened it lead straight to)."""
        x, y, _, _ = self.desktop.geometry(window)
        left, right = self.buttons(window)[button]
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("mousemove", x + (left + right) // 2, y + viewer_window_test.BAND // 2, "click", 1)
        before.add(self.desktop.menu_with_keyboard(before))
        self.desktop.xdotool("key", *keys)
        shown = harness.wait_until(lambda: self.desktop.window_opened(before),
                                   harness.WAIT_BUDGET, "the window the entry opens")
        if not self.desktop.override_redirect(shown):
            self.desktop.keyboard_in(shown)
        return shown

    def look(self, look):
        # What the chooser lists: a large file, a text and a picture.
        home = self.desktop.env["HOME"]
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "plain text document.txt"), "w") as f:
            f.write("text")
        with open(os.path.join(home, "a picture.jpeg"), "wb") as f:
            f.write(b"\xff\xd8\xff\xe0")
        with open(os.path.join(home, "disk image.img"), "wb") as f:
            f.truncate(20 * 2**30 + 2**29)  # 20.5 GiB taking no room
        app, window = self.open(look)
        # The lock question: the last entry of the Keys menu.
        question = self.choose(window, -3, ["Up", "Return"])
        _, _, width, _ = self.desktop.geometry(question)
        self.assertGreaterEqual(width, 300)
        title = subprocess.run(["xdotool", "getwindowname", str(question)], env=self.desktop.env,
                               capture_output=True, text=True).stdout.strip()
        self.assertFalse(title.startswith("Lock "), "the question's title only once: %r" % title)
        self.desktop.shot("lock-question" + look.replace("--", "-"), settle=True)
        self.desktop.xdotool("key", "Escape")
        harness.wait_until(lambda: question not in self.desktop.windows_of_program(),
                           harness.WAIT_BUDGET, "the question to close")

        # The chooser: the first entry of the Files menu.
        chooser = self.choose(window, -2, ["Down", "Return"])
        self.assertGreaterEqual(self.frame_width(chooser), 860)
        self.desktop.shot("file-chooser" + look.replace("--", "-"), settle=True)
        self.desktop.xdotool("key", "Escape")
        harness.wait_until(lambda: chooser not in self.desktop.windows_of_program(),
                           harness.WAIT_BUDGET, "the chooser to close")
        app.process.terminate()
        app.finish()

    def test_light(self):
        self.look("--light")

    def test_dark(self):
        self.look("--dark")


if __name__ == "__main__":
    harness.main()
