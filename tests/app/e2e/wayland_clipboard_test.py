"""The clipboard on a Wayland desktop, as a host signed in to through the
main window sees it (sign_in_host prints every copied text a session
receives). sway tells a program of the clipboard's contents again each time
one of its windows gets the keyboard, and anything another program holds
there reads as a fresh copy each time; still the host is sent a text once.
Another program copies with wl-copy.

The session runs in wayland_test's headless sway (see there).
"""

import os
import subprocess
import time
import unittest

import harness
import wayland_test
from wayland_test import CLIPBOARD_POLLS, MAIN, STUDIO, A


class WaylandClipboard(unittest.TestCase):

    # The same sign-in through the main window as the Wayland tests.
    sign_in = wayland_test.Wayland.sign_in

    @classmethod
    def setUpClass(cls):
        cls.sway = wayland_test.Sway().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def setUp(self):
        self.host = None
        self.app = None
        # Nothing left from an earlier test: a program signing in would be
        # sent what another program holds at the first announcement.
        subprocess.run(["wl-copy", "--clear"], env=self.sway.env, check=True,
                       timeout=harness.WAIT_BUDGET)

    def tearDown(self):
        if self.app is not None and self.app.running():
            self.app.process.terminate()
            self.app.finish()
        if self.host is not None and self.host.running():
            self.host.process.terminate()
            self.host.process.wait(timeout=harness.WAIT_BUDGET)

    def copy_elsewhere(self, text):
        """Another program puts `text` on the clipboard and keeps serving it
        until the next copy takes over (it ends with the compositor)."""
        process = subprocess.Popen(["wl-copy", "--foreground", text], env=self.sway.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   preexec_fn=harness._end_with_this_process)
        self.sway.apps.append(harness.App(process, time.monotonic()))

    def paste(self, *switches):
        result = subprocess.run(["wl-paste", "--no-newline"] + list(switches), env=self.sway.env,
                                capture_output=True, text=True, timeout=harness.WAIT_BUDGET)
        return result.stdout if result.returncode == 0 else None

    @staticmethod
    def received(lines):
        return [line for line in lines if " clipboard " in line]

    def first_received(self):
        """The host's lines up to the first copied text it receives."""
        lines = []
        while not self.received(lines):
            lines.append(self.host.lines.next())
        return lines

    def focus_around(self):
        """Moves the keyboard between the main window and the viewer four
        times, then lets more than two polls of the clipboard pass; ends with
        a key typed in the viewer, which the host receives after anything the
        program sent before it. Returns what the host printed meanwhile."""
        for title in (MAIN, STUDIO, MAIN, STUDIO):
            self.sway.focus(title)
        lines = self.host.lines.pending(CLIPBOARD_POLLS)
        self.sway.press(A)
        while "session 1 key 65 30 up" not in lines:
            lines.append(self.host.lines.next())
        return lines

    def test_a_copy_here_reaches_the_host_once_over_focus_changes(self):
        self.app, self.host = self.sign_in()
        self.copy_elsewhere("copied here")
        lines = self.first_received()
        lines += self.focus_around()
        self.assertEqual(self.received(lines), ["session 1 clipboard copied here"])
        self.sway.screenshot("wayland-clipboard-copied-here")

        # A different copy still goes out, once.
        self.copy_elsewhere("copied again")
        lines = self.first_received()
        lines += self.focus_around()
        self.assertEqual(self.received(lines), ["session 1 clipboard copied again"])

    def test_a_text_from_the_host_that_another_program_takes_over_is_not_sent_back(self):
        # As a clipboard manager does: it takes the text the viewer put on the
        # clipboard, and holds it on.
        self.app, self.host = self.sign_in()
        self.host.say("clipboard from the host")
        lines = []
        while "copied" not in lines:
            lines.append(self.host.lines.next())
        harness.wait_until(lambda: self.paste() == "from the host", harness.WAIT_BUDGET,
                           "the host's text on the clipboard")
        self.copy_elsewhere("from the host")
        # wl-copy offers the X11 names of text too, which the program does not.
        harness.wait_until(lambda: "UTF8_STRING" in (self.paste("--list-types") or ""),
                           harness.WAIT_BUDGET, "the other program to hold the clipboard")
        lines += self.focus_around()
        self.assertEqual(self.received(lines), [])


if __name__ == "__main__":
    harness.main()
