"""The built-in demo: `--demo` signs in to a host inside the program and shows
its screen in a window titled as a viewer window, pixel for pixel; the host
listens on 127.0.0.1 alone and keeps its files in a private folder, which goes
when the program ends (or, when the program was killed, at the next demo's
start)."""

import glob
import os
import signal
import stat
import subprocess
import time

import harness

TITLE = "Demo \u2014 Tollivane"
WIDTH, HEIGHT = 640, 360
BAND = 41
MAIN_WINDOW = (680, 580)


def test_picture_pixel(x, y):
    """The built-in test host's screen as R, G, B: one colour with a 64 x 64
    block at the top left whose blue grows to the right and green downwards."""
    if x < 64 and y < 64:
        return (32, 4 * y, 4 * x)
    return (192, 128, 64)


class Demo(harness.DesktopTest):

    def demo_folders(self):
        return glob.glob(os.path.join(self.desktop.env["TMPDIR"], "Tollivane-demo-*"))

    def test_screenshot_shows_the_test_hosts_screen_pixel_for_pixel(self):
        path = self.desktop.path("demo.png")
        # The screenshot is taken 6 s after the start, whatever the state of
        # the sign-in; on a machine loaded enough to need longer, the picture
        # is the main window's, or the viewer's before it has sized itself to
        # the first picture. Only those cases run again, while the budget lasts.
        deadline = time.monotonic() + harness.WAIT_BUDGET
        while True:
            result = self.desktop.run(["--demo", "--screenshot", path])
            self.assertEqual((result.code, result.out), (0, "screenshot ok %s\n" % path), result)
            self.assertGreater(result.seconds, 5.5, result)
            picture = harness.Picture.read_png(path)
            shown = (picture.width, picture.height) != MAIN_WINDOW and picture.height == HEIGHT + BAND
            # The screenshot ends the program at once, and its folder with it.
            self.assertEqual(self.demo_folders(), [])
            if shown or time.monotonic() > deadline:
                break
        # The viewer window: its toolbar band over the picture, which is
        # shown 1:1 and centred across the window's width.
        self.assertEqual(picture.height, HEIGHT + BAND)
        self.assertGreaterEqual(picture.width, WIDTH)
        left = (picture.width - WIDTH) // 2
        wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                 if picture.pixel(left + x, BAND + y) != test_picture_pixel(x, y)]
        self.assertEqual(wrong[:10], [], "%d pixels differ" % len(wrong))

    def test_the_host_listens_on_loopback_only_and_keeps_a_private_folder(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        app = self.desktop.start(["--demo"])
        window = self.desktop.find_window(TITLE)
        self.assertTrue(window)
        listening = subprocess.run(["ss", "-H", "-ltnp"], capture_output=True, text=True).stdout
        ours = [line for line in listening.splitlines() if "pid=%d," % app.process.pid in line]
        self.assertTrue(ours, listening)
        for line in ours:
            local = line.split()[3]
            self.assertTrue(local.startswith("127.0.0.1:"), line)

        # A folder of its own for this run.
        folders = self.demo_folders()
        self.assertEqual(len(folders), 1, folders)
        folder = folders[0]
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        for role in ("host", "viewer", "received"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, role)).st_mode), 0o700)
        # The viewer sends its sample file to the host.
        arrived = os.path.join(folder, "received", "Tollivane demo.txt")

        def sample():
            try:
                with open(arrived, "rb") as f:
                    return f.read() == b"A file sent to the demo host.\n"
            except OSError:
                return False

        harness.wait_until(sample, harness.WAIT_BUDGET, "the sample file to arrive")
        # Received files keep the mode any received file gets; the folder
        # keeps them private.
        for directory, _, files in os.walk(folder):
            if os.path.relpath(directory, folder).split(os.sep)[0] == "received":
                continue
            for name in files:
                mode = stat.S_IMODE(os.stat(os.path.join(directory, name)).st_mode)
                self.assertEqual(mode & 0o077, 0, os.path.join(directory, name))

        # The window sizes itself to the picture once the first one is in,
        # with the toolbar band above it.
        harness.wait_until(lambda: self.desktop.geometry(window)[3] == HEIGHT + BAND,
                           harness.WAIT_BUDGET, "the window to take the picture's size")
        # The window's paint at its new size may still be on its way.
        x, y, width, _ = self.desktop.geometry(window)
        left = x + (width - WIDTH) // 2
        points = ((5, 5), (63, 0), (0, 63), (300, 200), (WIDTH - 1, HEIGHT - 1))

        def wrong(screen):
            """The points not in their colours: (point, seen, expected)."""
            return [((px, py), screen.pixel(left + px, y + BAND + py), test_picture_pixel(px, py))
                    for px, py in points
                    if screen.pixel(left + px, y + BAND + py) != test_picture_pixel(px, py)]

        last = {}

        def points_off():
            last["screen"] = self.desktop.capture()
            return wrong(last["screen"])
        try:
            harness.wait_for(points_off, lambda off: not off, harness.WAIT_BUDGET,
                             "the test picture")
        finally:
            if last:
                last["screen"].write_png(self.desktop.path("demo-screen.png"))

        # Closed as its title bar's close button closes it; Alt+F4, which
        # goes through the same request, has its own test with the keys.
        self.desktop.close(window)
        self.desktop.window_gone(TITLE)
        self.assertTrue(app.running())
        main = self.desktop.find_window("Tollivane")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)
        self.assertEqual(self.demo_folders(), [])

    def test_a_termination_signal_ends_it_as_quit_does(self):
        # A folder that a killed demo left goes at the next demo's start.
        left = os.path.join(self.desktop.env["TMPDIR"], "Tollivane-demo-killed")
        os.makedirs(os.path.join(left, "received"), mode=0o700)
        for sent in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sent.name):
                app = self.desktop.start(["--demo"])
                window = self.desktop.find_window(TITLE)
                self.assertTrue(window)
                self.assertFalse(os.path.exists(left))
                folders = self.demo_folders()
                self.assertEqual(len(folders), 1, folders)
                arrived = os.path.join(folders[0], "received", "Tollivane demo.txt")
                harness.wait_until(lambda: os.path.exists(arrived), harness.WAIT_BUDGET,
                                   "the sample file to arrive")
                app.process.send_signal(sent)
                result = app.finish()
                # The ordered shut-down ran: it ended the viewer's session,
                # the end was a normal one, and the folder is gone.
                self.assertEqual((result.code, result.out), (0, ""), result)
                self.assertIn("Viewer of Demo closed by Tollivane quitting", result.err)
                self.assertEqual(self.demo_folders(), [])


if __name__ == "__main__":
    harness.main()
