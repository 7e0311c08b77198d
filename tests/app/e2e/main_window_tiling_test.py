"""The main window in a narrow tile of a tiling desktop, at scales 1 and 2:
under i3 on X11 and in a headless sway on Wayland, beside three other
windows, in a 480-pixel and a 300-pixel tile. Its row of buttons stays inside the
tile: each button whole, its caption whole or cut with an ellipsis inside
the button's padding, the row going on in more lines where one has no
room. (The window kept a 520-pixel minimum: i3 cut its buttons' captions
inside them, "ect to addr", and sway showed it wider than its tile, its
right part cut off.) With TOLLIVANE_E2E_SHOTS set to a folder, the screens
are kept there as PNG files."""

import subprocess
import time
import unittest

import harness
import wayland_test
from main_window_test import MAIN
from wayland_tiling_test import content
from x11_tiling_test import I3Desktop

# Tall enough that at scale 2 a 300-pixel tile has room for every control
# without the window's content scrolling.
SCREEN = (1920, 1200)
# The main window's light background, its margin beside the controls and a
# button's height and padding, in logical pixels.
BACKGROUND = (243, 243, 243)
MARGIN = 18
BUTTON_HEIGHT = 32
PADDING = 12
BUTTONS = 4
# How long the window's picture must stay the same once its tile has its
# width. Nothing outside the program tells of its last paint for a new size
# (i3 sends no sync requests, and sway's tree does not show the size the
# window last drew at), and until that paint the screen showed other
# pictures of it for up to 0.35 s on X11 and 0.6 s on sway at load 10 to 16.
SETTLE = 1.0


def differs(pixel, other, by=60):
    return sum(abs(a - b) for a, b in zip(pixel, other)) > by


def button_lines(picture, scale):
    """The lines of the row of buttons along the bottom of the window's
    `picture`, from the bottom up: each (top, bottom) of the rows a line of
    buttons covers. The row is the last thing in the window; above it is
    the list, a card far taller than a button."""
    def inked(y):
        return any(picture.pixel(x, y) != BACKGROUND for x in range(picture.width))
    lines = []
    y = picture.height - 1
    while y >= 0:
        while y >= 0 and not inked(y):
            y -= 1
        bottom = y
        while y >= 0 and inked(y):
            y -= 1
        height = bottom - y
        if abs(height - BUTTON_HEIGHT * scale) > 2:
            break
        lines.append((y + 1, bottom))
    return lines


def check_buttons(test, picture, scale, what):
    """Fails `test` unless the row of buttons in the window's `picture`
    shows BUTTONS buttons, each inside the window's margins, with its
    caption's ink inside its padding (a caption cut by its button's edges
    runs into them). Gives the buttons found, as (line, start, end)."""
    lines = button_lines(picture, scale)
    test.assertTrue(lines, "%s: no row of buttons at the window's bottom" % what)
    found = []
    for number, (top, bottom) in enumerate(lines):
        middle = (top + bottom) // 2
        row = harness.Picture(picture.width, 1, [picture.rows[middle]])
        for start, end in harness.runs(row, BACKGROUND, least=int(20 * scale)):
            found.append((number, start, end))
            where = "%s: the button at %d-%d of line %d" % (what, start, end, number)
            margin = int(MARGIN * scale) - 2
            test.assertGreaterEqual(start, margin, "%s starts in the margin" % where)
            test.assertLessEqual(end, picture.width - margin,
                                 "%s runs past the window's margin" % where)
            fill = picture.pixel(start + int(4 * scale), middle)
            ink = [x for y in range(top + int(6 * scale), bottom - int(6 * scale))
                   for x in range(start + 3, end - 3) if differs(picture.pixel(x, y), fill)]
            test.assertTrue(ink, "%s shows no caption" % where)
            inside = int(PADDING * scale / 2)
            test.assertGreaterEqual(min(ink) - start, inside,
                                    "%s: its caption is cut at its left edge" % where)
            test.assertGreaterEqual(end - max(ink), inside,
                                    "%s: its caption is cut at its right edge" % where)
    test.assertEqual(len(found), BUTTONS, "%s: the buttons %r" % (what, found))
    return found


def settled(look, what, scale):
    """What `look` (a picture of the window where it is now) gives once it
    has stayed the same for SETTLE seconds and shows its row of buttons, or
    the last such picture after the wait budget: on a machine running many
    tests at once the program can stand still longer than that between the
    tile's change and the paint that lays out its new width."""
    deadline = time.monotonic() + harness.WAIT_BUDGET
    while True:
        picture = harness.steady(look, SETTLE, harness.WAIT_BUDGET, what + " to settle")
        if button_lines(picture, scale) or time.monotonic() > deadline:
            return picture


def start_logos(env):
    """Three more windows (xlogo), so that the desktop's screen is shared in
    four columns."""
    return [subprocess.Popen(["xlogo"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=harness._end_with_this_process)
            for _ in range(3)]


def end(processes):
    for process in processes:
        process.terminate()
        process.wait(timeout=harness.WAIT_BUDGET)


class TiledOnX11(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3Desktop(*SCREEN).__enter__()

    def tearDown(self):
        self.desktop.env.pop("QT_SCALE_FACTOR", None)

    def in_tiles(self, scale):
        self.desktop.env["QT_SCALE_FACTOR"] = str(scale)
        app = self.desktop.start(["--light"])
        main = self.desktop.find_window(MAIN)
        logos = start_logos(self.desktop.env)
        try:
            for tile in (480, 300):
                if tile != SCREEN[0] // 4:
                    self.desktop.i3("[id=%d] resize set width %d px" % (main, tile))
                harness.wait_until(
                    lambda: self.desktop.node(main)[0]["rect"]["width"] == tile,
                    harness.WAIT_BUDGET, "the main window's tile %d pixels wide" % tile)
                picture = settled(lambda: self.desktop.capture(*self.desktop.geometry(main)),
                                  "the main window", scale)
                self.desktop.shot("main-i3-%s-%d" % (scale, tile))
                what = "a %d-pixel tile at scale %s" % (tile, scale)
                self.assertLessEqual(picture.width, tile, what)
                check_buttons(self, picture, scale, what)
        finally:
            end(logos)
            app.process.terminate()
            app.finish()

    def test_at_scale_1(self):
        self.in_tiles(1)

    def test_at_scale_2(self):
        self.in_tiles(2)


class TiledOnWayland(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = wayland_test.Sway(*SCREEN).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def in_tiles(self, scale):
        # sway's sizes are the output's at scale 1; pictures of it are in
        # its pixels.
        self.sway.msg("output HEADLESS-1 scale %d" % scale)
        app = self.sway.start_program(["--light"])
        logos = start_logos(dict(self.sway.env, DISPLAY=self.sway.x_display))
        try:
            main = self.sway.window(MAIN)["id"]

            def node():
                return next(w for w in self.sway.windows() if w["id"] == main)
            for tile in (480, 300):
                width = tile // scale
                self.sway.msg("[con_id=%d] resize set width %d px" % (main, width))
                harness.wait_until(lambda: node()["rect"]["width"] == width,
                                   harness.WAIT_BUDGET,
                                   "the main window's tile %d pixels wide" % tile)
                picture = settled(lambda: self.sway.capture(*content(node())), "the main window",
                                  scale)
                self.sway.screenshot("main-sway-%s-%d" % (scale, tile))
                what = "a %d-pixel tile at scale %s" % (tile, scale)
                self.assertLessEqual(picture.width, tile, what)
                check_buttons(self, picture, scale, what)
        finally:
            end(logos)
            app.process.terminate()
            app.finish()

    def test_at_scale_1(self):
        self.in_tiles(1)

    def test_at_scale_2(self):
        self.in_tiles(2)


if __name__ == "__main__":
    harness.main()
