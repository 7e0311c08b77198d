"""The remote picture on the screen itself, read back from the X server (not
a screenshot the program paints): a host's frames shown at one remote pixel
per screen pixel arrive exactly, the full-screen hint and the toolbar stay
drawn over the picture while frames come in, and the picture's shared memory
is gone once its viewer closed. So do they on screens whose pixels are not
the picture's (16 and 30 bits deep) and on the second screen of a server,
where the X server cannot be given the picture's own pixels: there a burst
of frames comes through at the host's pace, not one a second. A put the
server refuses lets its buffer go at once and leaves the picture to Qt
(the helper picture_put_probe has the server refuse one). The host is
the helper sign_in_host; the screen is as large as its picture, so that in
full screen the picture is shown 1:1."""

import os
import subprocess
import time

import harness
from main_window_test import BAND, PASSWORD, MainWindowTest

# The host's picture: in full screen it fills the screen at 1:1.
SCREEN = (640, 360)
TOOLBAR = (243, 243, 243)
# Sessions, each with a change of the picture's size, in the memory test.
SESSIONS = 10
# The hint: a capsule of (20, 20, 20) at 0.78 over the picture, 24 pixels
# below the top, centred.
HINT_SPOT = (SCREEN[0] // 2, 30)
# The frames sent at once in the burst test: were each to wait a second for
# the X server, the last would come after twice the harness's wait budget.
BURST = 2 * harness.WAIT_BUDGET


def under_hint(colour):
    return tuple(round(20 * 0.78 + c * 0.22) for c in colour)


def near(pixel, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, expected))


class PictureTest(MainWindowTest):
    """A host that shows colours, and what the screen shows of them."""

    def start_colour_host(self, *arguments):
        host = self.desktop.start_helper(
            "sign_in_host", ["--name", "Studio", "--password", PASSWORD, "--input"] +
            list(arguments), commands=True)
        host.port = int(self.expect_line(host, "port "))
        self.expect_line(host, "id ")
        self.expect_line(host, "fingerprint ")
        self.hosts.append(host)
        return host

    def wait_line(self, host, line):
        seen = []
        deadline = time.monotonic() + harness.WAIT_BUDGET
        while time.monotonic() < deadline:
            seen.append(host.lines.next(timeout=max(0.1, deadline - time.monotonic())))
            if seen[-1] == line:
                return
        self.fail("no %r from the host; it said %r" % (line, seen))

    def show_colour(self, host, colour):
        host.say("colour %d %d %d" % colour)
        self.wait_line(host, "shown")

    def off_colour(self, colour, spared, tolerance=0):
        """The screen pixels that are not `colour` (each channel within
        `tolerance`), outside the rects `spared` (x, y, width, height); at
        most 10."""
        screen = self.desktop.capture()
        wrong = []
        for y in range(screen.height):
            row = screen.rows[y]
            expected = bytes(colour) * screen.width
            if row == expected:
                continue
            for x in range(screen.width):
                pixel = tuple(row[3 * x:3 * x + 3])
                if not near(pixel, colour, tolerance) and not any(
                        sx <= x < sx + sw and sy <= y < sy + sh for sx, sy, sw, sh in spared):
                    wrong.append((x, y, pixel))
                    if len(wrong) == 10:
                        return wrong
        return wrong

    def pixel(self, x, y):
        return self.desktop.capture(x, y, 1, 1).pixel(0, 0)

    def picture_segments(self, app):
        """How many shared-memory pictures the program has mapped."""
        with open("/proc/%d/maps" % app.process.pid) as maps:
            return sum(1 for line in maps if "memfd:tollivane-picture" in line)


class PictureOnScreen(PictureTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*SCREEN).__enter__()

    def test_a_refused_put_lets_its_buffer_go_and_leaves_the_picture_to_qt(self):
        # A put the server refuses sends no report: its buffer was read
        # forever, and the painter waited a second on every frame.
        probe = os.path.join(os.path.dirname(os.path.dirname(harness.PROGRAM)),
                             "tests", "app", "picture_put_probe")
        process = subprocess.Popen([probe], env=self.desktop.env, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        app = harness.App(process, time.monotonic())
        self.desktop.apps.append(app)
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, "put\nrefused\nreleased\nleft to Qt\n"),
                         result)
        self.assertIn("The X server refused to put the picture from shared memory", result.err)

    def test_frames_arrive_exactly_under_the_full_screen_hint_and_toolbar(self):
        host = self.start_colour_host()
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        self.wait_line(host, "picture 1")
        self.desktop.key(viewer, "ctrl+super+f")
        harness.wait_until(lambda: self.desktop.geometry(viewer)[2:] == SCREEN,
                           harness.WAIT_BUDGET, "a full-screen window")
        harness.wait_until(lambda: max(self.pixel(*HINT_SPOT)) < 80, harness.WAIT_BUDGET,
                           "the full-screen hint")
        # Frames while the hint shows: everywhere but the hint's band the
        # screen is the frame's colour to the pixel, and the hint stays drawn
        # over the new picture.
        for colour in ((40, 160, 90), (200, 60, 160)):
            self.show_colour(host, colour)
            harness.wait_for(lambda: self.off_colour(colour, [(0, 0, SCREEN[0], 80)]),
                             lambda wrong: not wrong, harness.WAIT_BUDGET,
                             "frame %r on the screen" % (colour,))
            hint = self.pixel(*HINT_SPOT)
            self.assertTrue(near(hint, under_hint(colour)),
                            "the hint over frame %r: %r" % (colour, hint))
        self.desktop.shot("picture-under-hint")
        self.assertIn(self.picture_segments(app), (2, 3))

        # The hint goes; the toolbar comes at the top edge and stays drawn
        # over the frames that follow.
        harness.wait_until(lambda: self.pixel(*HINT_SPOT) == (200, 60, 160),
                           harness.WAIT_BUDGET, "the hint to go")
        self.desktop.xdotool("mousemove", SCREEN[0] // 2, 300)
        self.desktop.xdotool("mousemove", SCREEN[0] // 2, 0)
        harness.wait_until(lambda: self.pixel(5, 5) == TOOLBAR, harness.WAIT_BUDGET,
                           "the toolbar at the top edge")
        for colour in ((10, 20, 250), (250, 250, 0)):
            self.show_colour(host, colour)
            harness.wait_for(lambda: self.off_colour(colour, [(0, 0, SCREEN[0], BAND + 2)]),
                             lambda wrong: not wrong, harness.WAIT_BUDGET,
                             "frame %r below the toolbar" % (colour,))
            self.assertEqual(self.pixel(5, 5), TOOLBAR, "the toolbar over frame %r" % (colour,))
        self.desktop.shot("picture-under-toolbar")

        # The viewer closes; the program (its main window) stays without the
        # picture's memory.
        self.desktop.close(viewer)
        self.desktop.window_gone("Studio \u2014 Tollivane")
        harness.wait_until(lambda: self.picture_segments(app) == 0, harness.WAIT_BUDGET,
                           "the picture's shared memory to go")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual(result.code, 0, result)
        self.assertNotIn("Sanitizer", result.err)

    def test_each_picture_and_session_lets_go_of_its_shared_memory(self):
        # Every session begins with a larger picture than the colours that
        # follow, so each changes its picture's size once; the host then
        # breaks the connection off and the window signs in again.
        host = self.start_colour_host("--screen", "800x450")
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        for session in range(1, SESSIONS + 1):
            self.wait_line(host, "picture %d" % session)
            self.show_colour(host, (session, 100, 200))
            harness.wait_for(lambda: self.picture_segments(app), lambda count: count in (2, 3),
                             harness.WAIT_BUDGET, "session %d's pictures in memory" % session)
            host.say("drop")
            self.wait_line(host, "ended")
        self.desktop.close(viewer)
        self.desktop.window_gone("Studio \u2014 Tollivane")
        harness.wait_until(lambda: self.picture_segments(app) == 0, harness.WAIT_BUDGET,
                           "the pictures' shared memory to go")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual(result.code, 0, result)
        self.assertNotIn("Sanitizer", result.err)


class PictureOnOtherScreens(PictureTest):
    """The tests of a screen the picture's pixels do not fit (one of another
    depth, or a server's second screen): frames come through whole and at
    the host's pace. Each subclass names its desktop."""

    DEPTH = 24
    SCREEN_NUMBER = 0
    # How far a channel may be off: a 16-bit screen keeps 5 or 6 bits.
    TOLERANCE = 0

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*SCREEN, depth=cls.DEPTH, screen=cls.SCREEN_NUMBER).__enter__()

    def test_a_burst_of_frames_arrives_whole_at_the_hosts_pace(self):
        host = self.start_colour_host()
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        self.wait_line(host, "picture 1")
        self.desktop.key(viewer, "ctrl+super+f")
        harness.wait_until(lambda: self.desktop.geometry(viewer)[2:] == SCREEN,
                           harness.WAIT_BUDGET, "a full-screen window")
        # The hint's band is left out: it comes and goes over the frames.
        spared = [(0, 0, SCREEN[0], 80)]
        for colour in ((40, 160, 90), (200, 60, 160), (10, 20, 250)):
            self.show_colour(host, colour)
            harness.wait_for(lambda: self.off_colour(colour, spared, self.TOLERANCE),
                             lambda wrong: not wrong, harness.WAIT_BUDGET,
                             "frame %r on the screen" % (colour,))
        self.desktop.shot("picture-depth-%d-screen-%d" % (self.DEPTH, self.SCREEN_NUMBER))

        # All sent at once: the viewer paints one while the X server may
        # still read others, so each frame waits for the server's word on
        # the buffer it paints.
        colours = [(n, 255 - n, (7 * n) % 256) for n in range(1, BURST + 1)]
        began = time.monotonic()
        host.say("".join("colour %d %d %d\n" % colour for colour in colours).rstrip("\n"))
        for _ in colours:
            self.wait_line(host, "shown")
        last = colours[-1]
        harness.wait_for(lambda: self.off_colour(last, spared, self.TOLERANCE),
                         lambda wrong: not wrong, harness.WAIT_BUDGET,
                         "the burst's last frame %r on the screen" % (last,))
        print("%d frames shown in %.1f s" % (BURST, time.monotonic() - began))

        self.desktop.close(viewer)
        self.desktop.window_gone("Studio \u2014 Tollivane")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual(result.code, 0, result)
        self.assertNotIn("Sanitizer", result.err)


class PictureOnA16BitScreen(PictureOnOtherScreens):
    DEPTH = 16
    TOLERANCE = 8


class PictureOnA30BitScreen(PictureOnOtherScreens):
    DEPTH = 30


class PictureOnASecondScreen(PictureOnOtherScreens):
    SCREEN_NUMBER = 1


# Its subclasses name the screens.
del PictureOnOtherScreens

if __name__ == "__main__":
    harness.main()
