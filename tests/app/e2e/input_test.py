"""Real X key and pointer events (xdotool, through XTEST) over the demo's
picture reach the host as the right records. The host of the helper
demo_input_host is the demo's, and prints every input record it receives."""

import harness

TITLE = "Demo \u2014 Tollivane"
# The viewer window's toolbar band above the picture.
BAND = 41


class Input(harness.DesktopTest):

    def setUp(self):
        self.host = self.desktop.start_helper("demo_input_host", ["--demo"])
        self.assertEqual(self.host.lines.next(), "open")
        self.window = self.desktop.find_window(TITLE)
        # The window sizes itself to the first picture once, below the toolbar
        # band; only then is the size below the last word.
        self.assertEqual(self.host.lines.next(), "picture")
        harness.wait_until(lambda: self.desktop.geometry(self.window)[3] == 360 + BAND,
                           harness.WAIT_BUDGET, "the window sized to the picture")
        # Twice the picture's size: two points to a remote pixel.
        self.desktop.xdotool("windowsize", "--sync", self.window, 1280, 720 + BAND)
        self.desktop.xdotool("windowactivate", "--sync", self.window)
        harness.wait_until(lambda: self.desktop.geometry(self.window)[2:] == (1280, 720 + BAND),
                           harness.WAIT_BUDGET, "the window to take its new size")
        x, y, _, _ = self.desktop.geometry(self.window)
        self.centre = (x + 640, y + BAND + 360)
        self.host.lines.pending(1.0)

    def tearDown(self):
        self.host.process.terminate()
        self.host.process.wait(timeout=harness.WAIT_BUDGET)

    def move(self, x, y):
        self.desktop.xdotool("mousemove", "--sync", x, y)

    def test_pointer(self):
        # The centre: remote pixel (320, 180) of 640 x 360.
        self.move(*self.centre)
        line = self.host.lines.next()
        kind, nx, ny = line.split()
        self.assertEqual(kind, "move")
        self.assertLess(abs(int(nx) - 32768), 120, line)
        self.assertLess(abs(int(ny) - 32768), 120, line)
        self.assertEqual((int(nx), int(ny)), (32819, 32859))
        # One point on is the same remote pixel: nothing is sent.
        self.move(self.centre[0] + 1, self.centre[1])
        self.assertEqual(self.host.lines.pending(1.0), [])

        # A click with Shift held: the Shift first, then down and up.
        self.desktop.xdotool("keydown", "shift", "click", "1", "keyup", "shift")
        self.assertEqual(self.host.lines.take(4), [
            "key 160 42 down", "button 0 down 32819 32859", "button 0 up 32819 32859",
            "key 160 42 up"])

        # One notch of the wheel is one step.
        self.desktop.xdotool("click", "4")
        self.assertEqual(self.host.lines.take(1), ["wheel 120 vertical"])
        self.assertEqual(self.host.lines.pending(1.0), [])

    def test_keys(self):
        self.move(*self.centre)
        self.host.lines.next()
        self.desktop.xdotool("key", "a")
        self.assertEqual(self.host.lines.take(2), ["key 65 30 down", "key 65 30 up"])

        # Ctrl+C goes as Ctrl+C.
        self.desktop.xdotool("keydown", "ctrl", "key", "c", "keyup", "ctrl")
        self.assertEqual(self.host.lines.take(4), [
            "key 162 29 down", "key 67 46 down", "key 67 46 up", "key 162 29 up"])

        # Control+Super+F is the viewer's: the modifiers go down, everything
        # is let go (with a Ctrl tap for the Windows key), and no F is sent.
        self.desktop.xdotool("keydown", "ctrl", "keydown", "super", "key", "f", "keyup", "super",
                             "keyup", "ctrl")
        lines = self.host.lines.take(5) + self.host.lines.pending(1.5)
        self.assertEqual(lines[:5], [
            "key 162 29 down", "key 91 91 down", "key 162 29 down", "key 162 29 up",
            "release all"])
        self.assertFalse([line for line in lines if line.startswith("key 70 ")], lines)


if __name__ == "__main__":
    harness.main()
