"""Cancelling a connection to an address where nothing answers: the main
window stops saying "Connecting" as soon as Cancel is pressed, the attempt's
socket is closed, and the failure the attempt would have met is never shown.

The test runs in a network namespace of its own, inside the suite's private
one: a veth pair whose two ends both stay in it, one with 10.77.0.1/24 and
the other with no address, and a permanent neighbour entry for 10.77.0.9, so
a connection to it sends its SYNs into a link where nothing answers them and
only the program's own time-out ends it (5 s: "did not answer"). Without the
entry the system's address lookup gave up after about 3 s ("could not be
reached"), which a loaded machine's slow steps before the click could reach.
Nothing leaves the namespace, and no other test sees the link."""

import ctypes
import os
import subprocess
import time

import harness
import main_window_test

SILENT = "10.77.0.9"
# A made-up, locally administered address for the silent one's neighbour
# entry: frames to it go out on the link and nobody takes them.
SILENT_MAC = "02:00:0a:4d:00:09"
# The default button's colour in the light look (Connect, or Cancel in its
# place).
ACCENT = bytes((0, 120, 212))
CLONE_NEWNET = 0x40000000
# How long after the sign-in's thread has ended no alert may come.
QUIET = 1.0


def own_network_namespace():
    """Moves this process into a new network namespace with only loopback,
    before the desktop starts (it refuses to start beside any other
    interface); the programs it starts live there too."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "cannot make a network namespace for this test "
                      "(run it under scripts/test or unshare -rn)")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def add_silent_link():
    """A link on which 10.77.0.0/24 lies and nobody answers, with the silent
    address's neighbour known for good: no lookup that could fail first."""
    for command in (["link", "add", "silent0", "type", "veth", "peer", "name", "silent1"],
                    ["link", "set", "silent1", "up"],
                    ["address", "add", "10.77.0.1/24", "dev", "silent0"],
                    ["link", "set", "silent0", "up"],
                    ["neighbour", "add", SILENT, "lladdr", SILENT_MAC, "dev", "silent0",
                     "nud", "permanent"]):
        subprocess.run(["ip"] + command, check=True, capture_output=True)


def work_threads(app):
    """The ids of the program's threads that run a sign-in (and the other
    blocking work it hands off), from their names."""
    found = []
    for thread in os.listdir("/proc/%d/task" % app.process.pid):
        try:
            with open("/proc/%d/task/%s/comm" % (app.process.pid, thread)) as f:
                if f.read().strip() == "Tollivane work":
                    found.append(thread)
        except FileNotFoundError:
            pass  # ended meanwhile
    return found


def connecting_sockets():
    """The sockets waiting for an answer from the silent address."""
    return subprocess.run(["ss", "-H", "-tn", "state", "syn-sent", "dst", SILENT],
                          capture_output=True, text=True, check=True).stdout.splitlines()


class Attempt:
    """A connection attempt under way: the program, its main window, the
    status line at rest before it, the threads running its sign-in, and
    when it was seen under way (a monotonic time)."""

    def __init__(self, app, main, idle, workers, begun):
        self.app = app
        self.main = main
        self.idle = idle
        self.workers = workers
        self.begun = begun


class CancelConnecting(main_window_test.MainWindowTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        add_silent_link()

    def cancel_button(self, main):
        """The centre of the Cancel button on the screen, the accent-coloured
        stretch in the row of buttons along the window's bottom, and the
        picture of the screen it was found in."""
        x, y, width, height = self.desktop.geometry(main)
        screen = self.desktop.capture()
        for row in range(y + height - 1, y + height - 121, -1):
            line = screen.rows[row][3 * x:3 * (x + width)]
            accent = [i // 3 for i in range(0, len(line), 3) if line[i:i + 3] == ACCENT]
            if len(accent) >= 40:
                return x + (accent[0] + accent[-1]) // 2, row, screen
        self.fail("no Cancel button in the main window")

    def begin_attempt(self):
        """An attempt to the silent address, begun through Connect to address
        and Return, once it is under way."""
        app, main = self.start_app()
        idle = self.settled_header(main)
        self.desktop.key(main, "ctrl+shift+k")
        dialog = self.window(main_window_test.ADDRESS_DIALOG)
        self.type_into(dialog, SILENT)
        self.desktop.key(dialog, "Return")
        self.desktop.window_gone(main_window_test.ADDRESS_DIALOG)
        harness.wait_until(lambda: self.header(main) != idle, harness.WAIT_BUDGET,
                           "Connecting in the status line")
        harness.wait_until(connecting_sockets, harness.WAIT_BUDGET,
                           "the connection to %s under way" % SILENT)
        begun = time.monotonic()
        workers = harness.wait_until(lambda: work_threads(app), harness.WAIT_BUDGET,
                                     "the sign-in's thread")
        return Attempt(app, main, idle, workers, begun)

    def assert_cancelled(self, attempt, pressed, shot):
        """The status line comes back and the attempt's socket closes at once
        after Cancel was `pressed` (a monotonic time), and nothing more is
        said once the sign-in's thread has ended; then the program quits."""
        app, main, idle = attempt.app, attempt.main, attempt.idle
        harness.wait_until(lambda: self.header(main) == idle, harness.WAIT_BUDGET,
                           "the status line to come back")
        took = time.monotonic() - pressed
        harness.wait_until(lambda: not connecting_sockets(), harness.WAIT_BUDGET,
                           "the attempt's socket to close")
        closed = time.monotonic() - pressed
        harness.wait_until(lambda: not set(attempt.workers) & set(work_threads(app)),
                           harness.WAIT_BUDGET, "the sign-in's thread to end")
        ended = time.monotonic() - pressed
        print("Cancel pressed %.2f s into the attempt; then the status line came back in %.2f s, "
              "the socket closed in %.2f s, the sign-in's thread ended in %.2f s"
              % (pressed - attempt.begun, took, closed, ended))
        # The attempt would end by itself, at its 5 s time-out, about 4.5 s
        # after the press.
        self.assertLess(took, 2.0)
        self.assertLess(closed, 2.0)
        self.desktop.shot(shot)

        # Nothing more is said. The sign-in's thread hands its outcome to the
        # main thread as it ends, and whatever the attempt still had to say
        # is in that outcome. Left to time out, the attempt had its alert up
        # 0.03 to 0.15 s after the thread's end at load 4, and 0.08 to 0.31 s
        # at load 12 to 18: a second leaves such an alert no room to hide.
        quiet_until = time.monotonic() + QUIET
        while time.monotonic() < quiet_until:
            self.assertEqual(self.desktop.windows(main_window_test.MAIN), [main],
                             "an alert appeared")
            self.assertEqual(self.header(main), idle)
            time.sleep(0.1)

        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)

    def test_cancel_ends_the_attempt_at_once_and_says_nothing_more(self):
        attempt = self.begin_attempt()

        # Half a second into the attempt, a click on Cancel. The picture of
        # the attempt under way, taken where the button was looked for, is
        # written only after the press, which it must not delay.
        cancel_x, cancel_y, connecting = self.cancel_button(attempt.main)
        time.sleep(0.5)
        self.desktop.xdotool("mousemove", "--sync", cancel_x, cancel_y, "click", "1")
        self.assert_cancelled(attempt, time.monotonic(), "cancel-cancelled")
        self.desktop.shot("cancel-connecting", connecting)

    # (The focus went back to the list: Return said "Already connecting to
    # 10.77.0.9... (finish or cancel that first)" and the attempt ran on to
    # its alert.)
    def test_return_cancels_an_attempt_begun_from_connect_to_address(self):
        attempt = self.begin_attempt()
        harness.wait_until(lambda: self.desktop.active_window() == attempt.main,
                           harness.WAIT_BUDGET, "the main window active again")
        # Half a second into the attempt, as in the test above: the scene,
        # not a wait for a condition.
        time.sleep(0.5)
        self.desktop.xdotool("key", "Return")
        self.assert_cancelled(attempt, time.monotonic(), "cancel-by-return")


if __name__ == "__main__":
    own_network_namespace()
    harness.main()
