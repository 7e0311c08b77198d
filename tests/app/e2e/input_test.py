"""Real X key and pointer events (xdotool, through XTEST) over the demo's
picture reach the host as the right records. The host of the helper
demo_input_host is the demo's, and prints every input record it receives."""

import subprocess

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
        self.desktop.activate(self.window)
        harness.wait_until(lambda: self.desktop.geometry(self.window)[2:] == (1280, 720 + BAND),
                           harness.WAIT_BUDGET, "the window to take its new size")
        x, y, _, _ = self.desktop.geometry(self.window)
        self.centre = (x + 640, y + BAND + 360)
        harness.records_before_shift(self.desktop, self.host)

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
        self.assertEqual(harness.records_before_shift(self.desktop, self.host), [])

        # A click with Shift held: the Shift first, then down and up.
        self.desktop.xdotool("keydown", "shift", "click", "1", "keyup", "shift")
        self.assertEqual(self.host.lines.take(4), [
            "key 160 42 down", "button 0 down 32819 32859", "button 0 up 32819 32859",
            "key 160 42 up"])

        # One notch of the wheel is one step.
        self.desktop.xdotool("click", "4")
        self.assertEqual(self.host.lines.take(1), ["wheel 120 vertical"])
        self.assertEqual(harness.records_before_shift(self.desktop, self.host), [])

    def test_a_click_right_after_coming_in_from_outside(self):
        # A tap of a touch screen or tablet: the pointer leaves the window,
        # jumps into the picture in one motion and clicks there at once,
        # at another pixel each time (two points to a remote pixel), and at
        # last at the pixel it left from.
        x, y, w, h = self.desktop.geometry(self.window)
        self.move(*self.centre)
        self.host.lines.next()
        for dx, dy in ((200, 100), (-300, -150), (101, -61), (-1, 1), (0, 0), (0, 0)):
            with self.subTest(offset=(dx, dy)):
                self.move(x + w // 2, y + h + 100)
                harness.records_before_shift(self.desktop, self.host)
                self.desktop.xdotool("mousemove", "--sync", self.centre[0] + dx,
                                     self.centre[1] + dy, "click", "1")
                at = "%d %d" % (encode(320 + dx // 2, 640), encode(180 + dy // 2, 360))
                lines = []
                while not lines or not lines[-1].startswith("button 0 up"):
                    lines.append(self.host.lines.next(timeout=10))
                self.assertEqual(lines, ["move " + at, "button 0 down " + at,
                                         "button 0 up " + at])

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
        lines = self.host.lines.take(5) + harness.records_before_shift(self.desktop, self.host)
        self.assertEqual(lines[:5], [
            "key 162 29 down", "key 91 91 down", "key 162 29 down", "key 162 29 up",
            "release all"])
        self.assertFalse([line for line in lines if line.startswith("key 70 ")], lines)


# The demo's picture: 640 x 360, one colour but for a 64 x 64 block at the top
# left whose pixel (x, y) is red 32, green 4y, blue 4x.
PICTURE = (640, 360)
PLAIN = (192, 128, 64)


def block(x, y):
    return (32, 4 * y, 4 * x)


def encode(pixel, size):
    """The pointer records' coordinate of a remote pixel: its centre."""
    return min((pixel * 65536 + 32768) // size, 65535)


def find_picture(shot):
    """The screen pixel that shows remote pixel (0, 0), found by the block's
    first pixels, or None."""
    first = bytes(block(0, 0) + block(1, 0))
    for y in range(shot.height - 1):
        x = shot.rows[y].find(first)
        while x >= 0:
            if x % 3 == 0 and shot.pixel(x // 3, y + 1) == block(0, 1):
                return (x // 3, y)
            x = shot.rows[y].find(first, x + 1)
    return None


class PointerOnRemotePixels(harness.DesktopTest):
    """A click on the screen pixel that shows a remote pixel reaches the host
    as that pixel: fitted at one screen pixel per remote pixel with the
    picture on a half-point centring offset, and at actual size on a screen
    scaled by 2 and by 1.5 (whose device pixels the pointer must reach one by
    one)."""

    @classmethod
    def setUpClass(cls):
        # Wide enough for a 1493-pixel window.
        cls.desktop = harness.Desktop(width=1600, height=900).__enter__()

    def tearDown(self):
        self.host.process.terminate()
        self.host.process.wait(timeout=harness.WAIT_BUDGET)

    def open(self, scale, arguments=(), size=None):
        """Starts the demo at `scale`, sizes its window to `size` when given,
        and returns where remote pixel (0, 0) is shown once the whole
        picture is, to its last pixel."""
        self.host = self.desktop.start_helper("demo_input_host", ["--demo"] + list(arguments),
                                              env={"QT_SCALE_FACTOR": str(scale)})
        self.assertEqual(self.host.lines.next(), "open")
        window = self.desktop.find_window(TITLE)
        self.assertEqual(self.host.lines.next(), "picture")
        if size is not None:
            self.desktop.xdotool("windowsize", "--sync", window, *size)
        self.desktop.activate(window)
        width, height = PICTURE
        found = []

        def shown():
            x, y, w, h = self.desktop.geometry(window)
            if size is not None and (w, h) != tuple(size):
                # The viewer may still size itself to the picture after the
                # first resize (under load it came later): size it again.
                self.desktop.xdotool("windowsize", "--sync", window, *size)
                return False
            shot = self.desktop.capture()
            origin = find_picture(shot)
            if origin is None or origin[0] + width >= shot.width:
                return False
            last = (origin[0] + width - 1, origin[1] + height - 1)
            if shot.pixel(*last) != PLAIN or shot.pixel(last[0] + 1, last[1]) == PLAIN:
                return False
            found[:] = [origin, shot]
            return True

        harness.wait_until(shown, harness.WAIT_BUDGET, "the whole picture on the screen")
        origin, shot = found
        # One screen pixel per remote pixel: every pixel of the block where
        # it belongs.
        for x, y in ((1, 1), (10, 20), (63, 0), (0, 63), (63, 63)):
            self.assertEqual(shot.pixel(origin[0] + x, origin[1] + y), block(x, y), (x, y))
        harness.records_before_shift(self.desktop, self.host)
        return origin

    def click_each(self, origin):
        width, height = PICTURE
        for x, y in ((0, 0), (1, 1), (100, 50), (63, 63), (320, 180), (width - 1, 0),
                     (0, height - 1), (width - 1, height - 1)):
            self.desktop.xdotool("mousemove", "--sync", origin[0] + x, origin[1] + y,
                                 "click", "1")
            lines = []
            while not lines or not lines[-1].startswith("button 0 up"):
                lines.append(self.host.lines.next())
            at = "%d %d" % (encode(x, width), encode(y, height))
            self.assertEqual(lines[-2:], ["button 0 down " + at, "button 0 up " + at],
                             "remote pixel (%d, %d): %s" % (x, y, lines))

    def test_fitted_with_a_half_point_offset_at_scale_1(self):
        # A view 1493 points wide and 360 high (below the toolbar band): the
        # picture at 1:1, 426.5 points from the left.
        origin = self.open(1, size=(1493, 360 + BAND))
        x, _, _, _ = self.desktop.geometry(self.desktop.find_window(TITLE))
        self.assertIn(origin[0] - x, (426, 427))
        self.click_each(origin)

    def test_actual_size_at_scale_2(self):
        self.click_each(self.open(2, ["--actual-size"]))

    def test_actual_size_at_scale_1_5(self):
        self.click_each(self.open(1.5, ["--actual-size"]))


class FrenchDeadKeys(harness.DesktopTest):
    """With "Send characters as typed here" on and a French layout, the
    accents typed with the dead keys reach the host as the accented
    characters, typed as text (key 231, the character's code as the scan
    code)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        subprocess.run(["setxkbmap", "-layout", "fr"], env=cls.desktop.env, check=True,
                       timeout=harness.WAIT_BUDGET)

    def test_circumflex_e_and_diaeresis_a(self):
        host = self.desktop.start_helper("demo_input_host", ["--demo", "--type-characters"])
        try:
            self.assertEqual(host.lines.next(), "open")
            window = self.desktop.find_window(TITLE)
            self.assertEqual(host.lines.next(), "picture")
            self.desktop.activate(window)
            x, y, w, h = self.desktop.geometry(window)
            self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + BAND + (h - BAND) // 2)
            host.lines.next()
            self.desktop.xdotool("key", "dead_circumflex", "e", "dead_diaeresis", "a", "z")
            lines = []
            while "key 231 122 up" not in lines:
                lines.append(host.lines.next())
            typed = [line for line in lines if line.startswith("key 231 ")]
            self.assertEqual(typed, ["key 231 234 down", "key 231 234 up",
                                     "key 231 228 down", "key 231 228 up",
                                     "key 231 122 down", "key 231 122 up"], lines)
        finally:
            host.process.terminate()
            host.process.wait(timeout=harness.WAIT_BUDGET)


if __name__ == "__main__":
    harness.main()
