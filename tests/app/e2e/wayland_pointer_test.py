"""The pointer over the picture on a Wayland desktop (a headless sway, as in
wayland_test.py): a compositor puts the pointer anywhere inside a pixel,
its centre included, and the last column and row of a picture that reaches
the window's edge are clicked like any other."""

import unittest

import harness
from wayland_test import PICTURE, TITLE, WIDTH, HEIGHT, Sway

# The demo's picture, in remote pixels.
REMOTE = (640, 360)


def encode(pixel, size):
    """The pointer records' coordinate of a remote pixel: its centre."""
    return min((pixel * 65536 + 32768) // size, 65535)


class Pointer(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def tearDown(self):
        if self.host.running():
            self.host.process.terminate()
            self.host.process.wait(timeout=harness.WAIT_BUDGET)
            self.sway.window_gone(TITLE)

    def open(self):
        """The demo's viewer, fitted, with the host that logs its input;
        returns the picture's place on the output as (left, top, right,
        bottom), the right and bottom edges outside, once it is all shown."""
        self.host = self.sway.start_helper("demo_input_host", ["--demo"])
        self.assertEqual(self.host.lines.next(), "open")
        self.assertEqual(self.host.lines.next(), "picture")
        harness.wait_until(lambda: self.sway.window(TITLE)["focused"], harness.WAIT_BUDGET,
                           "the viewer to have the keyboard")

        def found():
            row = self.sway.capture(0, HEIGHT // 2, WIDTH, 1)
            column = self.sway.capture(WIDTH // 2, 0, 1, HEIGHT)
            xs = [x for x in range(WIDTH) if row.pixel(x, 0) == PICTURE]
            ys = [y for y in range(HEIGHT) if column.pixel(0, y) == PICTURE]
            if not xs or not ys or xs[-1] - xs[0] + 1 != len(xs):
                return None
            # The picture at one screen pixel per remote pixel: its window
            # takes its size, and sway shows the window at that size.
            if xs[-1] + 1 - xs[0] != REMOTE[0]:
                return None
            return (xs[0], ys[-1] + 1 - REMOTE[1], xs[-1] + 1, ys[-1] + 1)
        frame = harness.wait_until(found, harness.WAIT_BUDGET, "the whole picture")
        self.host.lines.pending(0.5)
        return frame

    def click_at(self, x, y):
        """Clicks at (x, y) of the output, in half pixels, and returns the
        button records the host received."""
        self.sway.move(x, y, 2)
        self.sway.click()
        lines = self.host.lines.pending(1.0)
        return [line for line in lines if line.startswith("button")]

    def test_the_last_column_and_row_take_clicks_at_their_centres(self):
        left, top, right, bottom = self.open()
        self.sway.screenshot("wayland-pointer-edges")
        middle = (REMOTE[0] // 2, REMOTE[1] // 2)
        cases = (
            ("last column", (right - 1, top + middle[1]), (REMOTE[0] - 1, middle[1])),
            ("column before", (right - 2, top + middle[1]), (REMOTE[0] - 2, middle[1])),
            ("last row", (left + middle[0], bottom - 1), (middle[0], REMOTE[1] - 1)),
            ("last corner", (right - 1, bottom - 1), (REMOTE[0] - 1, REMOTE[1] - 1)),
        )
        for name, (x, y), (px, py) in cases:
            with self.subTest(name):
                # The pointer at the centre of the screen pixel, as a
                # compositor puts it: x.5, which Qt rounds up.
                at = "%d %d" % (encode(px, REMOTE[0]), encode(py, REMOTE[1]))
                self.assertEqual(self.click_at(2 * x + 1, 2 * y + 1),
                                 ["button 0 down " + at, "button 0 up " + at])


if __name__ == "__main__":
    harness.main()
