"""Windows on a small screen: at scale 2 on a 1920 x 1080 screen (960 x 540
logical pixels) the main window and a viewer of a 2560 x 1440 host open
within the screen's area, title bar included, on X11 (Qt's scale factor 2,
openbox) and on Wayland (a headless sway at output scale 2, the windows
floating, so that each opens at the size it asks for). With
TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept there."""

import unittest

import harness
import wayland_test
from main_window_test import MAIN, MainWindowTest

SCREEN = (1920, 1080)
SCALE = 2
REMOTE = (2560, 1440)
# The demo's viewer, on Wayland.
DEMO = "Demo \u2014 Tollivane"


class SmallScreenX11(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = str(SCALE)

    def assertOnScreen(self, window, what):
        """The frame lies on the screen once the window manager has framed the
        window and the program has placed it."""
        def placed():
            x, y, width, height = self.desktop.frame(window)
            inside = (x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1])
            return (x, y, width, height) if inside else None
        try:
            return harness.wait_until(placed, 10, what + " on the screen")
        except AssertionError:
            self.fail("%s: frame %r on a %dx%d screen" % (what, self.desktop.frame(window), *SCREEN))

    def test_the_main_window_and_a_viewer_open_within_the_screen(self):
        host = self.start_host("Studio", screen=REMOTE)

        app, main = self.start_app()
        self.assertOnScreen(main, "the main window")
        viewer = self.sign_in(main, host)
        self.assertOnScreen(viewer, "the viewer")
        self.desktop.shot("small-screen-x11")

        self.desktop.close(viewer)
        self.assertEqual(host.lines.next(timeout=60), "ended")
        self.desktop.key(main, "ctrl+q")
        harness.wait_until(lambda: not app.running(), harness.WAIT_BUDGET, "the program to end")


class SmallScreenWayland(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        wayland_test.WIDTH, wayland_test.HEIGHT = SCREEN
        cls.sway = wayland_test.Sway().__enter__()
        cls.sway.msg("output HEADLESS-1 scale %d" % SCALE)
        cls.sway.msg('for_window [app_id="%s"] floating enable' % wayland_test.APP_ID)

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def test_the_main_window_and_the_demo_viewer_open_within_the_output(self):
        app = self.sway.start_program(["--demo"])
        self.sway.window(DEMO)
        output = next(o for o in self.sway.msg(kind="get_outputs") if o["active"])
        self.assertEqual(output["scale"], SCALE)
        area = output["rect"]
        self.assertEqual((area["width"], area["height"]), (SCREEN[0] // SCALE, SCREEN[1] // SCALE))

        def within(node):
            # sway's rect is the window with its borders; its title bar is
            # above it.
            rect = node["rect"]
            top = rect["y"] - node["deco_rect"]["height"]
            return (rect["x"] >= area["x"] and top >= area["y"]
                    and rect["x"] + rect["width"] <= area["x"] + area["width"]
                    and rect["y"] + rect["height"] <= area["y"] + area["height"])

        def placed():
            windows = [w for w in self.sway.windows() if w["pid"] == app.process.pid]
            names = {w["name"] for w in windows}
            if not {MAIN, DEMO} <= names:
                return None
            return windows if all(within(w) for w in windows) else None
        try:
            harness.wait_until(placed, 10, "both windows within the output")
        except AssertionError:
            found = {w["name"]: (w["rect"], w["deco_rect"]) for w in self.sway.windows()
                     if w["pid"] == app.process.pid}
            self.fail("windows %r on an output of %r" % (found, area))
        finally:
            self.sway.screenshot("small-screen-wayland")
        app.process.terminate()
        app.finish()


if __name__ == "__main__":
    harness.main()
