"""Viewers on a tiling desktop: a headless sway in its own default layout,
which gives every window its tile whatever size the window asks for. A
viewer of a 2400 x 1500 host tiled beside the main window, and again with
a third window beside them, takes the tile's size: its toolbar ends inside
the tile, its last control ("»", holding what the row has no room for)
in sight, and its picture fits the tile's width. Floated again (sway's
floating toggle), it lies within the output. With TOLLIVANE_E2E_SHOTS set
to a folder, the output is kept there as PNG files."""

import unittest

import harness
from wayland_test import (LAPTOP, MAIN, Sway, connect_to_address, frame, read_until,
                          settled_viewers, sign_in, sign_out, viewers)

HOST_SCREEN = (2400, 1500)


def content(node):
    """The window's content area in the output: x, y, width, height (sway's
    rect is the content with the borders, its title bar above it)."""
    rect, inner = node["rect"], node["window_rect"]
    return (rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"])


class TilingSway(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway(*LAPTOP).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def assertFitsItsTile(self, node, what):
        # sway shows a window larger than its tile from the tile's left edge,
        # cut at the right, and centres a smaller one.
        harness.assert_fits(self, self.sway.capture, content(node), HOST_SCREEN, what)

    def test_a_viewer_takes_its_tile_and_lies_within_the_output_when_floated(self):
        app, host = sign_in(self.sway, screen=HOST_SCREEN)
        try:
            node = settled_viewers(self.sway, 1, content)[0]
            self.sway.screenshot("tiling-viewer-beside-main")
            self.assertLess(content(node)[2], LAPTOP[0] // 2, "tiled beside the main window")
            self.assertFitsItsTile(node, "beside the main window")

            # A third window: a second viewer of the same host.
            self.sway.focus(MAIN)
            connect_to_address(self.sway, host.port)
            read_until(host, "signed in")
            nodes = settled_viewers(self.sway, 2, content)
            self.sway.screenshot("tiling-three-windows")
            for node in nodes:
                self.assertLess(content(node)[2], LAPTOP[0] // 3 + 1, "a third of the output")
                self.assertFitsItsTile(node, "one of three tiles")

            # Floated: sway centres it at the size it first had; it lies
            # within the output, title bar included.
            floating = nodes[0]["id"]
            self.sway.msg('[con_id=%d] floating enable' % floating)

            def floated(nodes):
                found = [n for n in nodes if n["id"] == floating]
                return found[0] if found and found[0]["type"] == "floating_con" else None
            harness.wait_until(lambda: floated(viewers(self.sway)), harness.WAIT_BUDGET,
                               "the viewer floating")
            node = floated(settled_viewers(self.sway, 2))
            self.sway.screenshot("tiling-viewer-floated")
            at = frame(node)
            harness.assert_within(self, at, LAPTOP,
                                  "floated at %r on a %dx%d output" % (at, *LAPTOP))
        finally:
            sign_out(app, host)


if __name__ == "__main__":
    harness.main()
