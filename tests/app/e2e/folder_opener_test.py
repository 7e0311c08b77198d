"""The Downloads folder opened from the demo viewer's Files menu with an
opener that stays, as xdg-open does while it runs the file manager itself,
and the program quit 3 s later, before the opener's verdict: by Ctrl+Q and
by SIGTERM (as a logout sends) the program ends normally, and the opener
(and so the file manager) goes on running. The opener is a stand-in shell
script first on the program's PATH that notes what it was asked to open and
its process, then sleeps 25 s."""

import glob
import os
import signal
import time

import harness
import viewer_window_test

# How long after the click the program is told to quit: well within the
# opener's 10 s verdict.
QUIT_AFTER = 3
# The stand-in opener's own time, well past the quit.
OPENER_STAYS = 25


class FolderOpener(harness.DesktopTest):

    open = viewer_window_test.ViewerWindow.open
    buttons = viewer_window_test.ViewerWindow.buttons

    def setUp(self):
        env = self.desktop.env
        self.downloads = os.path.join(env["HOME"], "Downloads")
        os.makedirs(self.downloads, exist_ok=True)
        self.notes = self.desktop.path("opener-%s" % self._testMethodName)
        os.makedirs(self.notes)
        bin_folder = os.path.join(self.notes, "bin")
        os.makedirs(bin_folder)
        opener = os.path.join(bin_folder, "xdg-open")
        # Only shell built-ins and sleep, the programs a test may start; the
        # output is let go, so that nothing waits for the opener's end to
        # read the program's.
        with open(opener, "w") as f:
            f.write("#!/bin/sh\n"
                    "printf '%%s\\n' \"$1\" > '%s/asked'\n"
                    "echo $$ > '%s/pid'\n"
                    "exec sleep %d </dev/null >/dev/null 2>&1\n"
                    % (self.notes, self.notes, OPENER_STAYS))
        os.chmod(opener, 0o755)
        self.saved_path = env["PATH"]
        env["PATH"] = bin_folder + os.pathsep + self.saved_path
        self.opener = None

    def tearDown(self):
        self.desktop.env["PATH"] = self.saved_path
        if self.opener is not None and self.running(self.opener):
            os.kill(self.opener, signal.SIGKILL)

    def noted(self, name):
        """What the stand-in opener wrote to its note `name`, or None."""
        try:
            with open(os.path.join(self.notes, name)) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return text if text.endswith("\n") else None

    @staticmethod
    def running(pid):
        """Whether the process runs (a process that ended but was not yet
        reaped does not)."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return False
        return state not in ("Z", "X")

    def open_downloads(self, window):
        """Files (the toolbar's second last button), then its last entry,
        "Open Downloads folder"; gives the opener's process once it runs."""
        # The demo sends a sample file at its start; once it is in, no
        # progress of it lies on the toolbar among the buttons.
        harness.wait_until(lambda: glob.glob(os.path.join(
            self.desktop.env["TMPDIR"], "Tollivane-demo-*", "received", "Tollivane demo.txt")),
            harness.WAIT_BUDGET, "the sample file to arrive")
        x, y, _, _ = self.desktop.geometry(window)
        left, right = self.buttons(window)[-2]
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("mousemove", x + (left + right) // 2,
                             y + viewer_window_test.BAND // 2, "click", 1)
        self.desktop.menu_with_keyboard(before)
        self.desktop.shot("files-menu", settle=True)
        self.desktop.xdotool("key", "Up", "Return")
        pid = int(harness.wait_until(lambda: self.noted("pid"), harness.WAIT_BUDGET,
                                     "the opener to start"))
        self.opener = pid
        self.assertEqual(self.noted("asked"), self.downloads + "\n")
        return pid

    def quit_while_the_opener_runs(self, quit):
        app, window = self.open()
        pid = self.open_downloads(window)
        clicked = time.monotonic()
        # The scene the fault needs: the quit comes while the opener runs,
        # before its verdict. Not a wait for a condition.
        time.sleep(max(0.0, clicked + QUIT_AFTER - time.monotonic()))
        self.assertTrue(self.running(pid), "the stand-in opener ended before the quit")
        quit(app)
        result = app.finish()
        self.assertEqual(result.code, 0, result)
        self.assertNotIn("QProcess: Destroyed while process", result.err)
        self.assertTrue(self.running(pid), "the opener was stopped at quit")

    def test_ctrl_q_leaves_the_opener_running(self):
        def press_ctrl_q(app):
            self.desktop.key(self.desktop.find_window("Tollivane"), "ctrl+q")
        self.quit_while_the_opener_runs(press_ctrl_q)

    def test_a_termination_signal_leaves_the_opener_running(self):
        self.quit_while_the_opener_runs(lambda app: app.process.send_signal(signal.SIGTERM))


if __name__ == "__main__":
    harness.main()
