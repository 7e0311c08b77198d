"""Viewer windows on a small screen: at 1366 x 768 two viewers of a host
with a 2560 x 1440 screen, signed in to from the main window, both lie
wholly on the screen, frame and title bar included, and the second is
cascaded off the first: one title bar lower, and one to the right as far
as the screen leaves room. Four viewers of a 2400 x 1500 screen each step
one title bar below the one before and lie wholly on the screen too, those
whose bottom would pass the screen's edge made shorter, and every title bar
stays in sight. With TOLLIVANE_E2E_SHOTS set to a folder, the screen is
kept there as a PNG file."""


import harness
from main_window_test import MainWindowTest, VIEWER

REMOTE = (2560, 1440)
# A screen whose picture, shrunk to fit, leaves the frames little room below.
LARGER = (2400, 1500)
# A viewer's content before it is sized to its remote screen.
FIRST_SIZE = (1100, 700)


class ViewerPlacement(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(1366, 768).__enter__()

    def sized(self, window):
        """The frame once the window has taken its size for the remote
        screen and stays there."""
        def placed():
            # Not the first size any more: the remote screen shrunk to fit,
            # as wide as the toolbar needs or the screen allows. (The first
            # size may be widened for the toolbar before the picture comes.)
            if self.desktop.geometry(window)[3] == FIRST_SIZE[1]:
                return None
            return self.desktop.frame(window)
        return harness.steady(placed, 0.5, harness.WAIT_BUDGET, "the viewer sized and placed")

    def assertOnScreen(self, frame, what):
        harness.assert_within(self, frame, (self.desktop.width, self.desktop.height), what)

    def test_two_viewers_of_large_screens_lie_on_the_screen_one_cascaded_off_the_other(self):
        host = self.start_host("Studio", screen=REMOTE)

        app, main = self.start_app()
        first = self.sign_in(main, host)
        one = self.sized(first)
        self.assertOnScreen(one, "the first viewer")

        # Signed in already: the second sign-in asks nothing.
        dialog = self.connect_to_address(main, host.port)
        self.desktop.key(dialog, "Return")
        self.assertEqual(host.lines.next(timeout=60), "signed in")
        second = harness.wait_until(
            lambda: next((w for w in self.desktop.windows(VIEWER) if w != first), None),
            harness.WAIT_BUDGET, "a second viewer window")
        two = self.sized(second)
        self.desktop.shot("two-viewers-1366x768")
        self.assertOnScreen(two, "the second viewer")
        self.assertEqual(two[2:], one[2:], "both sized alike for the same remote screen")

        # One step lower, and as far to the right as the screen leaves room
        # for; the step is the frame's height less the content's (the title
        # bar and the borders).
        step = one[3] - self.desktop.geometry(first)[3]
        self.assertGreater(step, 0)
        self.assertEqual(two[1], one[1] + step)
        self.assertEqual(two[0], min(one[0] + step, self.desktop.width - two[2]))

        for window in (first, second):
            self.desktop.close(window)
        self.assertEqual(host.lines.take(2, timeout=60), ["ended", "ended"])
        self.desktop.key(main, "ctrl+q")
        harness.wait_until(lambda: not app.running(), harness.WAIT_BUDGET, "the program to end")

    def test_four_viewers_of_a_larger_screen_lie_on_the_screen_every_title_bar_in_sight(self):
        # The frames are nearly as high as the screen: the steps soon reach
        # its bottom edge, which a frame never passes.
        host = self.start_host("Studio", screen=LARGER)

        app, main = self.start_app()
        windows = [self.sign_in(main, host)]
        frames = [self.sized(windows[0])]
        for _ in range(3):
            dialog = self.connect_to_address(main, host.port)
            self.desktop.key(dialog, "Return")
            self.assertEqual(host.lines.next(timeout=60), "signed in")
            window = harness.wait_until(
                lambda: next((w for w in self.desktop.windows(VIEWER) if w not in windows), None),
                harness.WAIT_BUDGET, "one more viewer window")
            windows.append(window)
            frames.append(self.sized(window))
        self.desktop.shot("four-viewers-1366x768")

        step = frames[0][3] - self.desktop.geometry(windows[0])[3]
        self.assertGreater(step, 0)
        for i, frame in enumerate(frames):
            what = "viewer %d at %r" % (i + 1, frame)
            self.assertOnScreen(frame, what)
            for later, (_, below, _, _) in enumerate(frames[i + 1:], start=i + 2):
                self.assertGreaterEqual(below, frame[1] + step,
                                        "%s: viewer %d covers its title bar" % (what, later))
            # Each one step below the one before, as wide, and no taller.
            if i > 0:
                self.assertEqual(frame[1], frames[i - 1][1] + step, what)
                self.assertEqual(frame[2], frames[i - 1][2], what)
                self.assertLessEqual(frame[3], frames[i - 1][3], what)
        self.assertLess(frames[-1][3], frames[0][3], "the last made shorter to fit")

        for window in windows:
            self.desktop.close(window)
        self.assertEqual(host.lines.take(4, timeout=60), ["ended"] * 4)
        self.desktop.key(main, "ctrl+q")
        harness.wait_until(lambda: not app.running(), harness.WAIT_BUDGET, "the program to end")


if __name__ == "__main__":
    harness.main()
