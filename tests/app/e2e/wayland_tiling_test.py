"""Viewers on a tiling desktop: a headless sway in its own default layout,
which gives every window its tile whatever size the window asks for. A
viewer of a 2400 x 1500 host tiled beside the main window, and again with
a third window beside them, takes the tile's size: its toolbar ends inside
the tile, its last control ("»", holding what the row has no room for)
in sight, and its picture fits the tile's width. Floated again (sway's
floating toggle), it lies within the output. With TOLLIVANE_E2E_SHOTS set
to a folder, the output is kept there as PNG files."""

import time
import unittest

import harness
from wayland_test import (MAIN, PICTURE, STUDIO, TOOLBAR, Sway, connect_to_address,
                          sign_in, sign_out)

OUTPUT = (1920, 1080)
HOST_SCREEN = (2400, 1500)
BAND = 41
# The toolbar row's padding at each end.
PADDING = 8


def viewers(sway):
    return [w for w in sway.windows() if w.get("name") == STUDIO]


def content(node):
    """The window's content area in the output: x, y, width, height (sway's
    rect is the content with the borders, its title bar above it)."""
    rect, inner = node["rect"], node["window_rect"]
    return (rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"])


class TilingSway(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway(*OUTPUT).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def steady(self, count):
        """The viewers' nodes once sway has kept them alike for a second."""
        def same():
            before = [content(n) for n in viewers(self.sway)]
            time.sleep(1.0)
            after = viewers(self.sway)
            return after if len(after) == count and [content(n) for n in after] == before \
                else None
        return harness.wait_until(same, harness.WAIT_BUDGET, "the viewers to keep their tiles")

    def assertFitsItsTile(self, node, what):
        """The toolbar ends inside the tile and the picture fits its width:
        a window wider than its tile would be cut at the tile's right edge,
        the toolbar's end and the picture's right part out of sight."""
        x, y, width, height = content(node)
        row = self.sway.capture(x, y + BAND // 2, width, 1)
        # sway shows a window larger than its tile from the tile's left edge,
        # cut at the right, and centres a smaller one.
        self.assertEqual((row.pixel(0, 0), row.pixel(width - 1, 0)), (TOOLBAR, TOOLBAR),
                         "%s: the toolbar spans the %d-wide tile, its padding at both ends"
                         % (what, width))
        controls = harness.runs(row, TOOLBAR)
        self.assertTrue(controls, "%s: no toolbar controls" % what)
        last = controls[-1]
        self.assertLessEqual(last[1], width - PADDING,
                             "%s: the last control %r runs past the %d-wide tile"
                             % (what, last, width))
        self.assertLessEqual(last[1] - last[0], 40, "%s: the last control is \u00bb" % what)
        # The picture, shrunk to the width left to it, centred under the toolbar.
        column = self.sway.capture(x + width // 2, y + BAND, 1, height - BAND)
        drawn = [i for i in range(column.height) if column.pixel(0, i) == PICTURE]
        self.assertTrue(drawn, "%s: no picture" % what)
        picture = self.sway.capture(x, y + BAND + drawn[0], width, 1)
        across = [i for i in range(width) if picture.pixel(i, 0) == PICTURE]
        self.assertLessEqual(abs(across[0] - (width - 1 - across[-1])), 1,
                             "%s: the picture centred across the tile" % what)
        expected = min(width, (height - BAND) * HOST_SCREEN[0] / HOST_SCREEN[1])
        self.assertLessEqual(abs(len(across) - expected), 2,
                             "%s: the picture %d wide for %r" % (what, len(across), content(node)))

    def test_a_viewer_takes_its_tile_and_lies_within_the_output_when_floated(self):
        app, host = sign_in(self.sway, screen=HOST_SCREEN)
        try:
            node = self.steady(1)[0]
            self.sway.screenshot("tiling-viewer-beside-main")
            self.assertLess(content(node)[2], OUTPUT[0] // 2, "tiled beside the main window")
            self.assertFitsItsTile(node, "beside the main window")

            # A third window: a second viewer of the same host.
            self.sway.focus(MAIN)
            connect_to_address(self.sway, host.port)
            while host.lines.next() != "signed in":
                pass
            nodes = self.steady(2)
            self.sway.screenshot("tiling-three-windows")
            for node in nodes:
                self.assertLess(content(node)[2], OUTPUT[0] // 3 + 1, "a third of the output")
                self.assertFitsItsTile(node, "one of three tiles")

            # Floated: sway centres it at the size it first had; it lies
            # within the output, title bar included.
            self.sway.msg('[con_id=%d] floating enable' % nodes[0]["id"])

            def floated():
                found = [n for n in viewers(self.sway) if n["id"] == nodes[0]["id"]]
                return found[0] if found and found[0]["type"] == "floating_con" else None
            harness.wait_until(floated, harness.WAIT_BUDGET, "the viewer floating")
            time.sleep(1.0)
            node = floated()
            self.sway.screenshot("tiling-viewer-floated")
            rect, title = node["rect"], node["deco_rect"]["height"]
            frame = (rect["x"], rect["y"] - title, rect["width"], rect["height"] + title)
            harness.assert_within(self, frame, OUTPUT,
                                  "floated at %r on a %dx%d output" % (frame, *OUTPUT))
        finally:
            sign_out(app, host)


if __name__ == "__main__":
    harness.main()
