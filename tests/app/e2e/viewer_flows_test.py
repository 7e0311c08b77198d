"""The viewer window when its connection goes wrong, driven through the demo
host's misbehaviours: --demo-drop cuts the first session 3 s in and the
window signs in again by itself; --demo-notice begins every session with a
notice; --demo-lost takes the host away, so the window keeps trying until
Cancel closes it or a stranger on the host's port makes it give up with the
disconnected message. The viewer log is read from the program's standard
error. With TOLLIVANE_E2E_SHOTS set to a folder, the screens looked at are
written there as PNG files."""

import re
import socket
import subprocess
import threading
import time

import harness

TITLE = "Demo \u2014 Tollivane"
MAIN_TITLE = "Tollivane"
BAND = 41
PICTURE = (640, 360)
BROWN = (192, 128, 64)
# The reconnecting panel's backdrop: black at 0.55 over the picture.
DIMMED = tuple(round(c * 0.45) for c in BROWN)
# A spot of the picture (in picture pixels) away from the panel's card.
PLAIN_SPOT = (20, 300)
LOG_LINE = re.compile(r"^tollivane\[\d+\]: (.*)$")
OTHER_VERSION = "The other computer runs a different Tollivane version. Update both."


def near(pixel, expected, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, expected))


class ViewerLog:
    """The viewer log's lines as the program writes them to standard error."""

    def __init__(self, app):
        self._lines = harness.Lines(app.process.stderr)
        self.lines = []
        self.raw = []

    def wait_for(self, text, timeout=harness.WAIT_BUDGET):
        """Reads lines until one of the viewer log equals (or, for a compiled
        pattern, matches) `text`; gives it."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no log line %r within %s s; saw %r"
                                     % (text, timeout, self.lines))
            line = self._lines.next(left)
            self.raw.append(line)
            match = LOG_LINE.match(line)
            if not match:
                continue
            self.lines.append(match.group(1))
            if (text.match(match.group(1)) if hasattr(text, "match")
                    else match.group(1) == text):
                return match.group(1)

    def to_end(self):
        """Reads the rest of the log, once the program has ended: its end
        comes after every line it wrote."""
        for line in self._lines.rest():
            self.raw.append(line)
            match = LOG_LINE.match(line)
            if match:
                self.lines.append(match.group(1))
        return self.lines


class AnotherVersion:
    """A stranger listening on a port: it answers every connection with the
    first record of a sign-in of another protocol version, then hangs up."""

    def __init__(self, port):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(4)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with connection:
                # Record type 1 (the host's challenge), 2 bytes long, holding
                # protocol version 1.
                connection.sendall(bytes([1, 2, 0, 0, 0, 1, 0]))

    def close(self):
        self.server.close()


class ViewerFlows(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        # Wide enough that the toolbar's row has room for the notice beside
        # the demo's transfer line.
        cls.desktop = harness.Desktop(1920, 1200).__enter__()

    def open(self, *switches):
        app = self.desktop.start(["--demo"] + list(switches))
        self.addCleanup(lambda: app.running() and app.process.kill())
        log = ViewerLog(app)
        # The demo host's port, read before --demo-lost stops its listener.
        self.port = harness.wait_until(lambda: self.listening(app), 60, "the demo host listening")
        window = self.desktop.find_window(TITLE, timeout=60)
        harness.wait_until(lambda: self.desktop.geometry(window)[3] == PICTURE[1] + BAND, 60,
                           "the window sized to the picture")
        self.main = self.desktop.find_window(MAIN_TITLE)
        return app, log, window

    def picture_origin(self, window):
        x, y, width, _ = self.desktop.geometry(window)
        return x + (width - PICTURE[0]) // 2, y + BAND

    def plain_spot(self, window):
        px, py = self.picture_origin(window)
        spot = (px + PLAIN_SPOT[0], py + PLAIN_SPOT[1])
        return lambda: self.desktop.capture(spot[0], spot[1], 1, 1).pixel(0, 0)

    def cancel_button(self, window):
        """Where to click Cancel: the card is the run of rows of the centre
        column that are not the dimmed picture; the button sits in its last
        rows, 18 pixels of padding above the card's bottom edge."""
        px, py = self.picture_origin(window)
        column = self.desktop.capture(px + PICTURE[0] // 2, py, 1, PICTURE[1])
        card = [y for y in range(PICTURE[1]) if not near(column.pixel(0, y), DIMMED, 12)]
        self.assertTrue(card, "no card on the panel")
        return px + PICTURE[0] // 2, py + card[-1] - 18 - 8

    def notice_shown(self, window):
        """Whether text in the notice's red is in the toolbar band."""
        x, y, width, _ = self.desktop.geometry(window)
        band = self.desktop.capture(x, y, width, BAND)
        return any(harness.in_notice_red(band.pixel(column, row))
                   for row in range(BAND) for column in range(width))

    def quit(self, app, log):
        self.desktop.key(self.main, "ctrl+q")
        try:
            code = app.process.wait(timeout=harness.WAIT_BUDGET)
        except subprocess.TimeoutExpired:
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                     env=self.desktop.env, capture_output=True, text=True).stdout
            app.process.kill()
            log.to_end()
            self.fail("the program did not quit; windows %r; it said %r"
                      % (windows.split(), log.raw[-30:]))
        self.assertEqual(code, 0, log.raw[-30:])

    def test_a_dropped_connection_comes_back_in_the_same_window(self):
        app, log, window = self.open("--demo-drop", "--demo-notice")
        geometry = self.desktop.geometry(window)
        harness.wait_until(lambda: self.notice_shown(window), 30, "the host's notice")
        self.desktop.shot("notice-light")

        # The picture shows; on a slow machine the loss, 3 s in, may have
        # dimmed it already.
        spot = self.plain_spot(window)
        self.assertTrue(near(spot(), BROWN) or near(spot(), DIMMED), spot())
        log.wait_for("Connection to Demo lost: reconnecting")
        # The panel dims the picture until the reconnect gets in (its first
        # attempt comes 1 s after the loss).
        harness.wait_until(lambda: near(spot(), DIMMED), 30, "the picture dimmed")
        self.desktop.shot("drop-light")
        log.wait_for("Reconnected to Demo")
        harness.wait_until(lambda: near(spot(), BROWN), 30, "the picture back without the panel")
        self.assertEqual(self.desktop.geometry(window), geometry)
        self.assertEqual(self.desktop.find_window(TITLE), window)
        harness.wait_until(lambda: self.notice_shown(window), 30, "the notice of the new session")
        self.desktop.shot("reconnected-light")

        # The new session is not cut: no more losses, and quitting logs the
        # window as closed by it.
        self.quit(app, log)
        lines = log.to_end()
        self.assertEqual(lines, [
            "Connection to Demo lost: reconnecting",
            "Reconnecting to Demo: connected",
            "Reconnected to Demo",
            "Viewer of Demo closed by Tollivane quitting",
        ])

    def test_a_lost_host_is_tried_until_cancel_closes_the_window(self):
        app, log, window = self.open("--demo-lost", "--dark")
        spot = self.plain_spot(window)
        log.wait_for("Connection to Demo lost: reconnecting")
        lost_at = time.monotonic()
        harness.wait_until(lambda: near(spot(), DIMMED), 30, "the picture dimmed")
        button = self.cancel_button(window)
        self.desktop.xdotool("mousemove", button[0], button[1], "click", 1)
        clicked_after = time.monotonic() - lost_at
        if clicked_after < 0.9:
            log.wait_for("Viewer of Demo: Cancel ignored, the panel had only just appeared")
        # Else the machine was too slow to click within the panel's first
        # second, and the click counted: nothing left to check here.
        if clicked_after < 0.9:
            for _ in range(2):
                log.wait_for("Reconnecting to Demo: failed, trying again")
            self.assertTrue(near(spot(), DIMMED), "the panel stays")
            self.assertEqual(self.desktop.find_window(TITLE), window)
            self.desktop.shot("lost-dark")
            self.desktop.xdotool("mousemove", button[0], button[1], "click", 1)
        log.wait_for("Viewer of Demo closed by Cancel on the Reconnecting panel")
        self.desktop.window_gone(TITLE)
        self.assertTrue(app.running())
        self.quit(app, log)
        self.assertNotIn("Viewer of Demo closed by Tollivane quitting", log.to_end())

    def test_in_full_screen_the_toolbar_comes_back_above_the_reconnecting_panel(self):
        app, log, window = self.open("--demo-lost")
        self.desktop.key(window, "ctrl+super+f")
        full = (0, 0, self.desktop.width, self.desktop.height)
        harness.wait_until(lambda: self.desktop.geometry(window) == full, harness.WAIT_BUDGET,
                           "a full-screen window")
        log.wait_for("Connection to Demo lost: reconnecting")
        centre = (self.desktop.width // 2, self.desktop.height // 2)
        # Inside the picture, fitted or not, and beside the panel's card.
        spot = lambda: self.desktop.capture(centre[0] + 250, centre[1] + 150, 1, 1).pixel(0, 0)
        harness.wait_until(lambda: near(spot(), DIMMED), 30, "the panel over the picture")
        toolbar = lambda: self.desktop.capture(5, 5, 1, 1).pixel(0, 0) == (243, 243, 243)
        self.desktop.xdotool("mousemove", centre[0], 300)
        harness.wait_until(lambda: not toolbar(), harness.WAIT_BUDGET, "the toolbar hidden")

        # The pointer at the top edge, over the panel.
        self.desktop.xdotool("mousemove", centre[0], 0)
        harness.wait_until(toolbar, harness.WAIT_BUDGET, "the toolbar above the panel")
        self.desktop.shot("lost-fullscreen-toolbar")
        # View only, the sixth control of the row (after the two pickers, Fit
        # to window, Exit full screen and Send shortcuts), works from there.
        controls = self.desktop.runs(0, BAND // 2, self.desktop.width, (243, 243, 243))
        view_only = controls[5]
        self.desktop.xdotool("mousemove", (view_only[0] + view_only[1]) // 2, BAND // 2,
                             "click", 1)
        self.desktop.find_window("Demo (view only) \u2014 Tollivane")
        self.assertTrue(near(spot(), DIMMED), "the panel stays")
        self.quit(app, log)

    @staticmethod
    def listening(app):
        ours = subprocess.run(["ss", "-H", "-ltnp"], capture_output=True, text=True).stdout
        ports = [int(line.split()[3].rsplit(":", 1)[1]) for line in ours.splitlines()
                 if "pid=%d," % app.process.pid in line]
        return ports[0] if len(ports) == 1 else None

    def stranger_answers(self, app, log, window, look):
        spot = self.plain_spot(window)
        log.wait_for("Connection to Demo lost: reconnecting")
        stranger = AnotherVersion(self.port)
        try:
            harness.wait_until(lambda: near(spot(), DIMMED), 30, "the picture dimmed")
            self.desktop.shot("lost-" + look)
            log.wait_for("Reconnecting to Demo: stopped: " + OTHER_VERSION)
            log.wait_for("Gave up reconnecting to Demo: " + OTHER_VERSION)
            log.wait_for("Viewer of Demo disconnected: " + OTHER_VERSION)
        finally:
            stranger.close()
        # The message on the window, which has the keyboard; the panel has
        # gone.
        message = harness.wait_until(
            lambda: (self.desktop.active_window()
                     if self.desktop.active_window() not in (None, window, self.main)
                     else None),
            30, "the disconnected message")
        harness.wait_until(lambda: near(spot(), BROWN), 30, "the panel gone")
        self.desktop.shot("disconnected-" + look, settle=True)
        self.desktop.key(message, "Return")
        log.wait_for("Viewer of Demo closed by OK on the disconnected message")
        self.desktop.window_gone(TITLE)
        self.assertTrue(app.running())
        self.quit(app, log)

    def test_a_host_that_answers_in_another_version_ends_in_the_disconnected_message(self):
        app, log, window = self.open("--demo-lost")
        self.stranger_answers(app, log, window, "light")

    def test_the_disconnected_message_in_the_dark_look(self):
        app, log, window = self.open("--demo-lost", "--dark")
        self.stranger_answers(app, log, window, "dark")


if __name__ == "__main__":
    harness.main()
