"""Viewer windows on a small screen: at 1366 x 768 two viewers of a host
with a 2560 x 1440 screen, signed in to from the main window, both lie
wholly on the screen, frame and title bar included, and the second is
cascaded off the first: one title bar lower, and one to the right as far
as the screen leaves room. With TOLLIVANE_E2E_SHOTS set to a folder, the
screen is kept there as a PNG file."""

import re
import subprocess
import time

import harness
from main_window_test import MainWindowTest, PASSWORD, VIEWER

REMOTE = (2560, 1440)
# A viewer's content before it is sized to its remote screen.
FIRST_SIZE = (1100, 700)


class ViewerPlacement(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(1366, 768).__enter__()

    def frame(self, window):
        """The window's frame as the window manager drew it around the
        content (title bar and borders): x, y, width, height."""
        text = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"],
                              env=self.desktop.env, capture_output=True, text=True).stdout
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", text.split("=")[-1]))
        x, y, width, height = self.desktop.geometry(window)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def sized(self, window):
        """The frame once the window has taken its size for the remote
        screen and stays there."""
        def settled():
            first = self.frame(window)
            content = self.desktop.geometry(window)
            # Not the first size any more: the remote screen shrunk to fit,
            # as wide as the toolbar needs or the screen allows.
            if content[2:] == FIRST_SIZE:
                return None
            time.sleep(0.5)
            return first if self.frame(window) == first else None
        return harness.wait_until(settled, harness.WAIT_BUDGET, "the viewer sized and placed")

    def assertOnScreen(self, frame, what):
        x, y, width, height = frame
        self.assertGreaterEqual(x, 0, what)
        self.assertGreaterEqual(y, 0, what)
        self.assertLessEqual(x + width, self.desktop.width, what)
        self.assertLessEqual(y + height, self.desktop.height, what)

    def test_two_viewers_of_large_screens_lie_on_the_screen_one_cascaded_off_the_other(self):
        arguments = ["--name", "Studio", "--password", PASSWORD, "--screen", "%dx%d" % REMOTE]
        host = self.desktop.start_helper("sign_in_host", arguments, commands=True)
        host.port = int(self.expect_line(host, "port "))
        self.expect_line(host, "id ")
        self.expect_line(host, "fingerprint ")
        self.hosts.append(host)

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


if __name__ == "__main__":
    harness.main()
