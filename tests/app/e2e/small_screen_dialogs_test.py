"""Every dialog within a small screen, its buttons in sight: on a 1024 x 768
screen at scale 2 and a 1366 x 768 one at scale 1.5 (openbox), the main
window's address and settings dialogs and its About window, and a viewer's
Send files chooser, each lie wholly on the screen, title bar included, at
no less than their least size, so their buttons (the chooser's Open and
Cancel) show. (The chooser opened at 1720 x 1040 and 1290 x 780 pixels,
its buttons off the screen or cut by its bottom edge; the settings dialog
and the About window ran past the screen's bottom.) The chooser opens on a
home folder with three long names alike at their start and end, a large
file, a short name and a folder, whose pictures show what its columns
hold (the widget test of FileChooser checks them). With
TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept there."""


import os

import harness
import viewer_dialogs_test
import viewer_window_test
from main_window_test import ADDRESS_DIALOG, MAIN, SETTINGS

ABOUT = "About Tollivane"
CHOOSER = "Send files to Demo"
# A home folder as a person's is: three long names alike at their start and
# end, a large file, a short name and a folder.
LONG_NAMES = ["Site survey of the riverside parcel, %s, with boundary notes and measured "
              "drawings.pdf" % part for part in ("north field", "south meadow", "east bank")]


class SmallScreen(harness.DesktopTest):
    """A desktop of SCREEN pixels at SCALE; subclasses name them."""

    SCREEN = None
    SCALE = None

    choose = viewer_dialogs_test.ViewerDialogs.choose
    buttons = viewer_window_test.ViewerWindow.buttons
    painted = viewer_window_test.ViewerWindow.painted

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*cls.SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = str(cls.SCALE)

    def name(self, what):
        return "%s-%dx%d-at-%s" % (what, *self.SCREEN, self.SCALE)

    def assertWhole(self, window, what):
        """The window lies on the screen, title bar included, once the
        window manager has framed it and the program has placed it, and is
        no smaller than its least size."""
        # openbox's side border, one pixel, was once seen a pixel past the
        # screen's left edge at scale 2 on a busy machine (the address dialog
        # at x -1): the window itself, title bar and buttons, was whole.
        border = 1

        def placed():
            x, y, width, height = self.desktop.frame(window)
            inside = (x >= -border and y >= 0 and x + width <= self.SCREEN[0] + border
                      and y + height <= self.SCREEN[1])
            return (x, y, width, height) if inside else None
        try:
            harness.wait_until(placed, 10, what + " on the screen")
        except AssertionError:
            x, y, width, height = self.desktop.frame(window)
            harness.assert_within(self, (x + border, y, width - 2 * border, height), self.SCREEN,
                                  "%s at %r on a %dx%d screen at %s" % (
                                      what, (x, y, width, height), *self.SCREEN, self.SCALE))
        # (At scale 1.5 Qt rounds the least size it tells the window manager
        # up, the window's own down: a pixel apart.)
        least = self.desktop.minimum_size(window)
        if least is not None:
            _, _, width, height = self.desktop.geometry(window)
            self.assertTrue(width + 1 >= least[0] and height + 1 >= least[1],
                            "%s at %dx%d, below its least size %r" % (what, width, height, least))
        self.desktop.shot(self.name(what.replace(" ", "-")), settle=True)

    def test_the_main_windows_dialogs_fit_the_screen(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E"})
        app = self.desktop.start(["--light"])
        main = self.desktop.find_window(MAIN)
        self.assertWhole(main, "main window")
        for keys, title in ((["ctrl+shift+k"], ADDRESS_DIALOG), (["ctrl+comma"], SETTINGS)):
            self.desktop.key(main, *keys)
            dialog = self.desktop.find_window(title)
            self.assertWhole(dialog, title)
            self.desktop.key(dialog, "Escape")
            self.desktop.window_gone(title)
        self.desktop.key(main, "alt+h", "Return")
        about = self.desktop.find_window(ABOUT)
        self.assertWhole(about, ABOUT)
        self.desktop.key(about, "Escape")
        self.desktop.window_gone(ABOUT)
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)

    def test_the_send_files_chooser_fits_the_screen(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        home = self.desktop.env["HOME"]
        os.makedirs(os.path.join(home, "Documents"), exist_ok=True)
        for name in LONG_NAMES + ["notes.txt"]:
            with open(os.path.join(home, name), "w") as f:
                f.write("text")
        with open(os.path.join(home, "disk image.img"), "wb") as f:
            f.truncate(20 * 2**30 + 2**29)  # 20.5 GiB taking no room
        app = self.desktop.start(["--light", "--demo"])
        viewer = self.desktop.find_window(viewer_window_test.TITLE)
        # The viewer takes its size once the first picture is in, and its
        # toolbar lays out its row again: the buttons are looked for once
        # the window is drawn, wholly on the screen, and they have stopped
        # moving.
        def toolbar():
            x, y, width, height = self.desktop.geometry(viewer)
            if x < 0 or y < 0 or x + width > self.SCREEN[0] or y + height > self.SCREEN[1]:
                return None
            return self.painted(viewer) and self.buttons(viewer)
        harness.steady(toolbar, 0.5, harness.WAIT_BUDGET, "the viewer's toolbar to settle")
        # A screen this small folds the toolbar's Files into "»", its last
        # control; Files is the second last entry there, Send files the
        # first of its own menu.
        self.choose(viewer, -1, ["Up", "Up", "Right"])
        self.desktop.xdotool("key", "Return")
        chooser = self.desktop.find_window(CHOOSER)
        self.assertWhole(chooser, "the Send files chooser")
        self.desktop.keyboard_in(chooser)
        self.desktop.xdotool("key", "Escape")
        self.desktop.window_gone(CHOOSER)
        app.process.terminate()
        app.finish()


class At2On1024(SmallScreen):
    SCREEN = (1024, 768)
    SCALE = 2


class At15On1366(SmallScreen):
    SCREEN = (1366, 768)
    SCALE = 1.5


del SmallScreen

if __name__ == "__main__":
    harness.main()
