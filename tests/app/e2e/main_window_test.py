"""The main window against real hosts on loopback, driven with real X input:
connecting to a typed address through the password dialog and the identity
alerts, computers found by their beacons in the list with their row menu,
and the settings dialog.

The hosts are the helper sign_in_host (the kit's listener and test session,
with a password, and beacons on request). TOLLIVANE_E2E_LOOK ("--light" or
"--dark") picks the look; with TOLLIVANE_E2E_SHOTS set to a folder, a picture
of each dialog and alert is kept there."""

import json
import os
import re
import time

import harness
from harness import BAND, PICTURE

PASSWORD = "open sesame"
MAIN = "Tollivane"
ADDRESS_DIALOG = "Connect to address"
NEW_COMPUTER = "Tollivane \u2014 new computer"
IDENTITY_CHANGED = "Tollivane \u2014 identity changed"
SETTINGS = "Tollivane settings"
VIEWER = "Studio \u2014 Tollivane"
# The size of the host's test picture.
PICTURE_SIZE = (640, 360)
LOOK = os.environ.get("TOLLIVANE_E2E_LOOK", "--light")
# openbox's title bar above a window's content, kept in the pictures.
TITLE_BAR = 24
# Quitting with nothing left to close ends the program without waiting
# for a connection's close: that wait is 4.5 s at most, so a program that
# waited for one takes longer than this, while a busy machine may take
# a little over 2 s to end the program and see it gone.
QUIT_AT_ONCE = 4.0


class MainWindowTest(harness.DesktopTest):

    def setUp(self):
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            if host.running():
                host.say("quit")
                host.finish(timeout=30)
        # A failed test leaves its program running on the shared desktop.
        for app in self.desktop.apps:
            if app.running():
                app.process.kill()
                app.process.communicate()

    # Helpers.

    def start_host(self, name, beacons=False, input=False, screen=None):
        """A sign_in_host named `name`; with `screen`, (width, height), its
        screen is that large in one colour."""
        arguments = (["--name", name, "--password", PASSWORD] + (["--beacons"] if beacons else [])
                     + (["--input"] if input else [])
                     + (["--screen", "%dx%d" % screen] if screen else []))
        host = self.desktop.start_helper("sign_in_host", arguments, commands=True)
        host.port = int(self.expect_line(host, "port "))
        host.id = self.expect_line(host, "id ")
        host.fingerprint = self.expect_line(host, "fingerprint ")
        self.hosts.append(host)
        return host

    def expect_line(self, host, prefix, timeout=60):
        line = host.lines.next(timeout=timeout)
        self.assertTrue(line.startswith(prefix), "%r instead of %r" % (line, prefix))
        return line[len(prefix):]

    def start_app(self):
        app = self.desktop.start([LOOK])
        return app, self.window(MAIN)

    def type_into(self, window, text):
        self.desktop.activate(window)
        self.desktop.xdotool("type", "--delay", "30", text)

    def window(self, title):
        """The window with this title; a picture of the screen is kept when
        it does not come (with TOLLIVANE_E2E_SHOTS)."""
        try:
            return self.desktop.find_window(title)
        except AssertionError:
            folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
            if folder:
                os.makedirs(folder, exist_ok=True)
                self.desktop.capture().write_png(os.path.join(folder, "missing-window.png"))
            raise

    def header(self, main):
        """The header band's pixels: the computer's name and the status line."""
        x, y, width, _ = self.desktop.geometry(main)
        return self.desktop.capture(x, y + 30, width, 70).rows

    def settled_header(self, main):
        """The header band once it is drawn and has stopped changing."""
        band = bytes((0x12, 0x5C, 0xCD))

        def drawn():
            rows = self.header(main)
            return rows if rows[0][:3] == band else None
        return harness.steady(drawn, 0.5, harness.WAIT_BUDGET, "the header band")

    def visible(self, title):
        try:
            return self.desktop.find_window(title, timeout=0)
        except AssertionError:
            return None

    def settings(self):
        with open(self.desktop.settings_path()) as f:
            return json.load(f)

    def shot(self, window, name):
        """Keeps a picture of the window with its title bar, when asked to."""
        folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
        if not folder:
            return
        x, y, width, height = self.desktop.geometry(window)
        top = max(0, y - TITLE_BAR)
        # Past the last paint of a window just shown.
        picture = self.desktop.still(x, top, width, y + height - top)
        os.makedirs(folder, exist_ok=True)
        picture.write_png(os.path.join(folder, "%s%s.png" % (name, LOOK.replace("--", "-"))))

    def picture_in(self, window):
        """Where the test picture shows in the window, as x, y, width and
        height on the screen, or None while it does not show."""
        x, y, width, height = self.desktop.geometry(window)
        screen = self.desktop.capture()
        colour = bytes(PICTURE)
        top = bottom = left = right = None
        for row in range(max(0, y), min(screen.height, y + height)):
            line = screen.rows[row][3 * x:3 * (x + width)]
            first = next((i for i in range(0, len(line), 3) if line[i:i + 3] == colour), None)
            if first is None:
                continue
            last = max(i for i in range(first, len(line), 3) if line[i:i + 3] == colour)
            top = row if top is None else top
            bottom = row
            left = first // 3 if left is None else min(left, first // 3)
            right = last // 3 if right is None else max(right, last // 3)
        if top is None:
            return None
        return x + left, top, right - left + 1, bottom - top + 1

    def assert_test_picture(self, window):
        """The host's picture shows whole in the window: its proportions, and
        the block's corners in their colours."""
        # A viewer window opens at its smallest size and widens to the
        # picture once the first frame is in; the picture can be drawn at its
        # full size before the window manager has widened the window. So it
        # counts as shown once it has its proportions.
        def whole(found):
            return found is not None and abs(
                found[2] / found[3] - PICTURE_SIZE[0] / PICTURE_SIZE[1]) <= 0.05
        left, top, width, height = harness.wait_for(
            lambda: self.picture_in(window), whole, harness.WAIT_BUDGET,
            "the test picture with its proportions")
        scale = width / PICTURE_SIZE[0]
        screen = self.desktop.capture()
        for (bx, by) in ((1, 1), (62, 1), (1, 62), (62, 62)):
            pixel = screen.pixel(left + int(bx * scale), top + int(by * scale))
            expected = (32, 4 * by, 4 * bx)
            if any(abs(a - b) > 24 for a, b in zip(pixel, expected)):
                self.fail("block pixel (%d, %d): %r is not near %r" % (bx, by, pixel, expected))

    def sign_in(self, main, host):
        """Signs in to a new host "Studio" by its address: trust, password;
        returns its viewer window."""
        dialog = self.connect_to_address(main, host.port)
        self.desktop.key(dialog, "Return")
        self.desktop.key(self.window(NEW_COMPUTER), "Return")
        asked = self.window("Connect to Studio")
        self.type_into(asked, PASSWORD)
        self.desktop.key(asked, "Return")
        self.assertEqual(host.lines.next(timeout=60), "signed in")
        return self.new_viewer()

    def new_viewer(self):
        """The viewer window just signed in to, once it is active: the user
        was waiting, so it comes up taking the keys."""
        viewer = self.window(VIEWER)
        harness.wait_until(lambda: self.desktop.active_window() == viewer, harness.WAIT_BUDGET,
                           "the viewer window to be active")
        return viewer

    def connect_to_address(self, main, port):
        # A viewer that has just lost the keys to the main window may still
        # hold its keyboard grab for a moment and send the shortcut to its
        # remote computer: press it again until the dialog is up (a press while
        # it is up does nothing).
        # (Activating the main window while the dialog covers it would wait
        # in vain, so it is looked for first.)
        def dialog_up():
            if not self.desktop.windows(ADDRESS_DIALOG):
                self.desktop.key(main, "ctrl+shift+k")
            try:
                return self.desktop.find_window(ADDRESS_DIALOG, timeout=10)
            except AssertionError:
                return None
        harness.wait_until(dialog_up, harness.WAIT_BUDGET, "the address dialog")
        dialog = self.window(ADDRESS_DIALOG)
        self.type_into(dialog, "127.0.0.1:%d" % port)
        return dialog


class Connecting(MainWindowTest):

    def test_identity_password_and_reconnect(self):
        host = self.start_host("Studio")
        app, main = self.start_app()
        password_title = "Connect to Studio"
        idle = self.settled_header(main)
        self.shot(main, "main-window")

        dialog = self.connect_to_address(main, host.port)
        self.shot(dialog, "address-dialog")
        self.desktop.key(dialog, "Return")

        # The host is new: its identity is put first, with Yes as default.
        alert = self.window(NEW_COMPUTER)
        self.shot(alert, "new-computer-alert")
        self.desktop.key(alert, "Return")

        # A wrong password brings the question back in its wrong-password
        # state: a new dialog with one more line above the host's.
        asked = self.window(password_title)
        self.shot(asked, "password-dialog")
        first_height = self.desktop.geometry(asked)[3]
        self.type_into(asked, "not it")
        self.desktop.key(asked, "Return")
        again = harness.wait_until(
            lambda: (lambda w: w and self.desktop.geometry(w)[3] > first_height and w)(
                self.visible(password_title)),
            harness.WAIT_BUDGET, "the password dialog in its wrong-password state")
        self.shot(again, "password-dialog-wrong")
        self.type_into(again, PASSWORD)
        self.desktop.key(again, "Return")
        self.assertEqual(host.lines.next(timeout=60), "signed in")
        self.desktop.window_gone(password_title)

        # The session opens in a viewer window with the host's picture.
        viewer = self.new_viewer()
        self.assert_test_picture(viewer)
        self.shot(viewer, "viewer")

        # The trust token and the pinned identity: nothing is asked, and the
        # second sign-in opens a viewer window of its own.
        dialog = self.connect_to_address(main, host.port)
        self.desktop.key(dialog, "Return")
        self.assertEqual(host.lines.next(timeout=60), "signed in")
        viewers = harness.wait_until(lambda: (lambda ids: len(ids) == 2 and ids)(
            self.desktop.windows(VIEWER)), harness.WAIT_BUDGET, "a second viewer window")
        self.assertIsNone(self.visible(password_title))
        self.assertIsNone(self.visible(NEW_COMPUTER))
        for window in viewers:
            self.desktop.close(window)
        self.assertEqual(host.lines.take(2, timeout=60), ["ended", "ended"])
        self.desktop.window_gone(VIEWER)

        # A fresh identity at the same address under the same id: the
        # identity-changed alert, whose No opens nothing and shows no error.
        host.say("identity")
        # What the host printed of the closed viewers' sessions comes first.
        self.host_line(host, r"^port ", "the port of the host's new identity")
        self.assertEqual(self.expect_line(host, "id "), host.id)
        self.assertNotEqual(self.expect_line(host, "fingerprint "), host.fingerprint)
        dialog = self.connect_to_address(main, host.port)
        self.desktop.key(dialog, "Return")
        alert = self.window(IDENTITY_CHANGED)
        self.shot(alert, "identity-changed-alert")
        self.desktop.key(alert, "Escape")
        self.desktop.window_gone(IDENTITY_CHANGED)
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window to have the keyboard again")
        harness.wait_until(lambda: self.header(main) == idle, harness.WAIT_BUDGET,
                           "the status line to come back")
        # (That the host said nothing is checked at the end, once the
        # program and the host have ended.)
        self.assertEqual(self.desktop.windows(MAIN), [main])

        # Trusting it this time: the host, with a new store, wants the
        # password. Cancel puts the status line back; quitting right after
        # ends the program at once.
        dialog = self.connect_to_address(main, host.port)
        self.desktop.key(dialog, "Return")
        # No is the default here: Yes is one step back, pressed with Space.
        self.desktop.key(self.window(IDENTITY_CHANGED), "shift+Tab", "space")
        asked = self.window(password_title)
        self.assertNotEqual(self.header(main), idle)
        self.desktop.key(asked, "Escape")
        self.desktop.window_gone(password_title)
        harness.wait_until(lambda: self.header(main) == idle, harness.WAIT_BUDGET,
                           "the status line to come back")
        self.desktop.key(main, "ctrl+q")
        quit_at = time.monotonic()
        harness.wait_until(lambda: not app.running(), harness.WAIT_BUDGET, "the program to end")
        self.assertLess(time.monotonic() - quit_at, QUIT_AT_ONCE)
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)
        # Nothing came to the host of the No to the identity-changed alert,
        # nor of anything after it: whatever the program or the host would
        # have done of it comes before their ends.
        host.say("quit")
        said = host.lines.rest()
        host.finish()
        self.assertEqual(said, [])

    def picture_centre(self, window):
        """The colour at the centre of the viewer's picture, below its
        toolbar band."""
        x, y, width, height = self.desktop.geometry(window)
        return self.desktop.capture(x + width // 2, y + BAND + (height - BAND) // 2, 1, 1).pixel(0, 0)

    def host_line(self, host, pattern, what):
        """Reads the host's lines until one matches `pattern`; gives it and the
        lines before it."""
        seen = []
        deadline = time.monotonic() + harness.WAIT_BUDGET
        while time.monotonic() < deadline:
            line = host.lines.next(timeout=max(0.1, deadline - time.monotonic()))
            seen.append(line)
            if re.match(pattern, line):
                return line, seen
        self.fail("no %s from the host; it said %r" % (what, seen))

    def test_a_dropped_connection_comes_back_with_the_new_sessions_pictures_and_input(self):
        # The host shows its test picture, then breaks the link off; the
        # viewer signs in again by itself, and the new session's pictures
        # (colours the first session never sent) show in the same window,
        # whose pointer moves and keys reach the host in the second session.
        host = self.start_host("Studio", input=True)
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        self.assert_test_picture(viewer)
        geometry = self.desktop.geometry(viewer)

        host.say("drop")
        self.host_line(host, r"^ended$", "end of the first session")
        # The window's new session has its first picture (the host's test
        # picture again); what the host sends from now on comes after it.
        self.host_line(host, r"^picture ([2-9]|\d\d+)$", "a later session's first picture")
        for name, colour in (("B", (40, 160, 90)), ("C", (200, 60, 160))):
            host.say("colour %d %d %d" % colour)
            self.host_line(host, r"^shown$", "colour %s sent" % name)
            harness.wait_for(lambda: self.picture_centre(viewer),
                             lambda pixel: all(abs(a - b) <= 2 for a, b in zip(pixel, colour)),
                             harness.WAIT_BUDGET, "picture %s in the window" % name)
        self.shot(viewer, "reconnected-viewer")
        self.assertEqual(self.desktop.geometry(viewer), geometry)
        self.assertEqual(self.desktop.windows(VIEWER), [viewer])

        x, y, width, height = geometry
        self.desktop.activate(viewer)
        self.desktop.xdotool("mousemove", "--sync", x + width // 3, y + BAND + height // 3)
        self.desktop.xdotool("mousemove", "--sync", x + width // 2, y + BAND + height // 2)
        self.host_line(host, r"^session ([2-9]|\d\d+) move ", "a pointer move in a later session")
        self.desktop.xdotool("key", "a")
        self.host_line(host, r"^session ([2-9]|\d\d+) key 65 30 down$",
                       "key A in a later session")
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)

    def test_quitting_with_a_question_open(self):
        # A viewer open on one host, and the new-computer question of another
        # up: the sign-in that waits for the answer is stopped and has ended
        # when the program ends, quickly and cleanly.
        studio = self.start_host("Studio")
        den = self.start_host("Den")
        app, main = self.start_app()
        self.sign_in(main, studio)

        dialog = self.connect_to_address(main, den.port)
        self.desktop.key(dialog, "Return")
        alert = self.window(NEW_COMPUTER)
        self.desktop.key(alert, "ctrl+q")
        quit_at = time.monotonic()
        result = app.finish()
        self.assertLess(time.monotonic() - quit_at, QUIT_AT_ONCE)
        self.assertEqual((result.code, result.out), (0, ""), result)
        self.assertNotIn("Sanitizer", result.err)
        self.assertEqual(studio.lines.next(timeout=60), "ended")

    def test_menu_shortcuts_work_while_a_dialog_is_up(self):
        app, main = self.start_app()
        self.desktop.key(main, "ctrl+shift+k")
        dialog = self.window(ADDRESS_DIALOG)
        self.desktop.key(dialog, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)


class SettingsDialog(MainWindowTest):

    def settings_file(self):
        """The settings file's bytes and time of change, or None."""
        path = self.desktop.settings_path()
        try:
            with open(path, "rb") as f:
                return f.read(), os.stat(path).st_mtime_ns
        except FileNotFoundError:
            return None

    def tab_bar(self, dialog):
        """The left edge of the accent bar under the selected tab, found in
        the strip between the dialog's title and its page."""
        x, y, width, _ = self.desktop.geometry(dialog)
        screen = self.desktop.capture()
        accent = bytes((0, 120, 212))
        for row in screen.rows[y:y + 110]:
            line = row[3 * x:3 * (x + width)]
            at = [i // 3 for i in range(0, len(line), 3) if line[i:i + 3] == accent]
            if len(at) >= 20:
                return at[0]
        return None

    def step_tab(self, dialog, keys, before):
        self.desktop.key(dialog, keys)
        return harness.wait_until(lambda: (lambda at: at is not None and at != before and at)(
            self.tab_bar(dialog)), harness.WAIT_BUDGET, "the tab after %s" % keys)

    def test_tabs_wrap_and_saving_nothing_writes_nothing(self):
        app, main = self.start_app()
        before = self.settings_file()
        self.desktop.key(main, "ctrl+comma")
        dialog = self.window(SETTINGS)
        first = harness.wait_until(lambda: self.tab_bar(dialog), harness.WAIT_BUDGET, "a tab bar")
        self.shot(dialog, "settings-this-computer")
        second = self.step_tab(dialog, "ctrl+Tab", first)
        self.shot(dialog, "settings-viewing")
        third = self.step_tab(dialog, "ctrl+Tab", second)
        self.shot(dialog, "settings-general")
        self.assertLess(first, second)
        self.assertLess(second, third)
        self.assertEqual(self.step_tab(dialog, "ctrl+Tab", third), first)
        self.assertEqual(self.step_tab(dialog, "ctrl+shift+Tab", first), third)

        # Save (the default button) with nothing changed closes the dialog and
        # writes nothing.
        self.desktop.key(dialog, "Return")
        self.desktop.window_gone(SETTINGS)

        # Each opening starts again on the first tab.
        self.desktop.key(main, "ctrl+comma")
        dialog = self.window(SETTINGS)
        self.assertEqual(harness.wait_until(lambda: self.tab_bar(dialog), harness.WAIT_BUDGET,
                                            "a tab bar"), first)
        self.desktop.key(dialog, "Escape")
        self.desktop.window_gone(SETTINGS)
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)
        # A write, if there were one, would come from the settings' background
        # queue, which the program empties before it ends.
        self.assertEqual(self.settings_file(), before)

    def keys_menu_check(self, viewer):
        """Opens the viewer's Keys menu with a click and returns the pixels
        of its first entry's check box, then closes the menu again."""
        self.desktop.activate(viewer)
        x, y, width, _ = self.desktop.geometry(viewer)
        screen = self.desktop.capture()
        # The toolbar's buttons are the wide stretches that differ from the
        # toolbar's own colour, along the line that crosses the most of them;
        # Keys is the third last, before Files and Refresh.
        best, row = [], None
        for at in range(y + 2, y + 36):
            line = screen.rows[at][3 * x:3 * (x + width)]
            background = line[:3]
            runs, start = [], None
            for c in range(0, len(line) // 3 + 1):
                inside = c < len(line) // 3 and line[3 * c:3 * c + 3] != background
                if inside and start is None:
                    start = c
                elif not inside and start is not None:
                    if c - start >= 30:
                        runs.append((start, c - start))
                    start = None
            if len(runs) > len(best):
                best, row = runs, at
        self.assertGreaterEqual(len(best), 5, "no toolbar buttons found")
        keys_left, keys_width = best[-3]
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("mousemove", x + keys_left + keys_width // 2, row + 4, "click", 1)
        menu = self.desktop.menu_with_keyboard(before)
        # The pointer rests on the last entry, so the first is not lit up.
        mx, my, mwidth, mheight = self.desktop.geometry(menu)
        self.desktop.xdotool("mousemove", "--sync", mx + mwidth // 2, my + mheight - 8)
        # The menu once it has stopped changing: its paint after the pointer
        # moved.
        shown = harness.steady(lambda: self.desktop.capture(mx, my, mwidth, mheight), 0.5,
                               harness.WAIT_BUDGET, "the Keys menu to be still")
        if os.environ.get("TOLLIVANE_E2E_SHOTS"):
            self.menu_shots = getattr(self, "menu_shots", 0) + 1
            shown.write_png(os.path.join(
                os.environ["TOLLIVANE_E2E_SHOTS"],
                "keys-menu-%d%s.png" % (self.menu_shots, LOOK.replace("--", "-"))))
        check = [shown.rows[r][:3 * 32] for r in range(28)]
        self.desktop.xdotool("key", "Escape")
        harness.wait_until(lambda: menu not in self.desktop.windows_of_program(),
                           harness.WAIT_BUDGET, "the Keys menu to close")
        return check

    def toggle_type_characters(self, main):
        """Ticks or unticks "Send characters as typed here" in the settings
        dialog, with the keyboard, and saves."""
        self.desktop.key(main, "ctrl+comma")
        dialog = self.window(SETTINGS)
        # Viewing; the focus goes from Save to the page's first check box.
        self.desktop.key(dialog, "ctrl+Tab", "Tab", "Tab", "Tab", "Tab", "space", "Return")
        self.desktop.window_gone(SETTINGS)

    def test_type_characters_moves_the_check_mark_in_an_open_viewer(self):
        host = self.start_host("Studio")
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        self.assert_test_picture(viewer)

        off = self.keys_menu_check(viewer)
        self.toggle_type_characters(main)
        harness.wait_until(lambda: self.settings().get("typeCharacters") is True,
                           harness.WAIT_BUDGET, "typeCharacters in the settings file")
        on = self.keys_menu_check(viewer)
        self.assertNotEqual(on, off)
        self.toggle_type_characters(main)
        harness.wait_until(lambda: self.settings().get("typeCharacters") is False,
                           harness.WAIT_BUDGET, "typeCharacters off in the settings file")
        self.assertEqual(self.keys_menu_check(viewer), off)
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)


if __name__ == "__main__":
    harness.main()
