"""A viewer on Wayland opens at its size for the remote screen: a headless
sway floats the viewer of a 2400 x 1500 host, at output scales 1 and 2, and
maps it, centred, at the size the program chose before showing it: the
picture shrunk to fit 0.92 of the output below the title bar and the
toolbar, within the output. (A compositor keeps a floating window's corner
where it put it, so a viewer shown at its first size and sized later could
never grow past that size: it stayed about 1166 pixels wide.) With
TOLLIVANE_E2E_SHOTS set to a folder, the output is kept there as PNG
files."""

import unittest

import harness
from wayland_test import (BAND, LAPTOP, STUDIO, Sway, frame, settled_viewers, sign_in,
                          sign_out)

HOST_SCREEN = (2400, 1500)
# The frame a compositor may draw, which it never tells the program: the
# program keeps 60 pixels for a title bar above and as much below.
FRAME_ALLOWANCE = 60


class ViewerSizeOnWayland(unittest.TestCase):

    def test_a_viewer_opens_at_its_size_for_the_remote_screen(self):
        for scale in (1, 2):
            with self.subTest(scale=scale), Sway(*LAPTOP) as sway:
                sway.msg("output HEADLESS-1 scale %d" % scale)
                sway.msg('for_window [title="^%s$"] floating enable' % STUDIO)
                self.check(sway, scale)

    def check(self, sway, scale):
        width, height = LAPTOP[0] // scale, LAPTOP[1] // scale
        picture = (HOST_SCREEN[0] / scale, HOST_SCREEN[1] / scale)
        factor = min(1, width * 0.92 / picture[0],
                     (height * 0.92 - FRAME_ALLOWANCE - BAND) / picture[1])
        expected = round(picture[1] * factor) + BAND
        app, host = sign_in(sway, screen=HOST_SCREEN)
        try:
            node = settled_viewers(sway, 1, lambda node: node["rect"])[0]
            sway.screenshot("wayland-viewer-size-scale-%d" % scale)
            rect, content, at = node["rect"], node["window_rect"], frame(node)
            what = "the viewer at %r on a %dx%d output" % (at, width, height)
            self.assertEqual(content["height"], expected, what)
            self.assertGreaterEqual(content["width"], round(picture[0] * factor), what)
            harness.assert_within(self, at, (width, height), what)
            # Centred by sway.
            self.assertLessEqual(abs(2 * rect["x"] + rect["width"] - width), 2, what)
        finally:
            sign_out(app, host)


if __name__ == "__main__":
    harness.main()
