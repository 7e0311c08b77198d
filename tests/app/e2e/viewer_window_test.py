"""The viewer window around the demo's session: sized to the 640 x 360
picture with its toolbar and centred, the toolbar's controls working on the
session, full screen through the window manager, system shortcuts captured
while the window is active, and closing that ends the connection. With
TOLLIVANE_E2E_SHOTS set to a folder, the screens looked at are written there
as PNG files."""

import re
import subprocess
import time

import harness

TITLE = "Demo \u2014 Tollivane"
BAND = 41
# The demo picture's top left pixel.
PICTURE_CORNER = (32, 0, 0)
# How the demo's host prints Tab and F4 let go: the viewer sends them as
# virtual keys 9 and 115 at scan codes 15 and 62.
TAB_UP = "key 9 15 up"
F4_UP = "key 115 62 up"


class ViewerWindow(harness.DesktopTest):

    def open(self, *switches, capture=False):
        """The demo's viewer; Send shortcuts on (the stored default) only
        with `capture`, since it keeps Alt+F4 and Alt+Tab from the window
        manager."""
        settings = {"deviceId": "0123456789abcdef0123456789abcdef", "displayName": "E2E"}
        if not capture:
            settings["captureSystemKeys"] = False
        self.desktop.write_settings(settings)
        app = self.desktop.start(["--demo"] + list(switches))
        window = self.desktop.find_window(TITLE)
        # The window is sized once the first picture arrives.
        harness.wait_until(lambda: self.desktop.geometry(window)[3] == 360 + BAND,
                           harness.WAIT_BUDGET, "the window sized to the picture")
        return app, window

    def picture_centred(self, window):
        """Whether the picture is drawn centred across the window under the
        toolbar: its top row starts with the picture's corner colour, with as
        much of the view's black on either side."""
        x, y, width, _ = self.desktop.geometry(window)
        row = self.desktop.capture(x, y + BAND, width, 1)
        drawn = [i for i in range(width) if row.pixel(i, 0) != (0, 0, 0)]
        if not drawn:
            return False
        corner = row.pixel(drawn[0], 0)
        return (abs(drawn[0] - (width - 1 - drawn[-1])) <= 1 and
                all(abs(a - b) <= 8 for a, b in zip(corner, PICTURE_CORNER)))

    def buttons(self, window):
        """The toolbar's buttons, from the window's left edge, as (left,
        right): the runs of another colour than the toolbar's along its
        middle line; none while the window reaches past the screen."""
        x, y, width, _ = self.desktop.geometry(window)
        try:
            background = self.desktop.capture(x + 2, y + BAND // 2, 1, 1).pixel(0, 0)
            return self.desktop.runs(x, y + BAND // 2, width, background)
        except harness.OffScreen:
            # Not yet placed wholly on the screen: a viewer takes its size
            # and is moved onto the screen once its picture is in.
            return []

    def keys_button_x(self, window):
        """The middle of the Keys button, the third last before Files and
        Refresh."""
        keys = self.buttons(window)[-3]
        return (keys[0] + keys[1]) // 2

    def side_borders(self, window):
        """The window manager's frame beside the content, left and right."""
        text = subprocess.run(["xwininfo", "-id", str(window)], env=self.desktop.env,
                              capture_output=True, text=True).stdout
        return 2 * int(re.search(r"Relative upper-left X:\s+(-?\d+)", text).group(1))

    def painted(self, window):
        """Whether the window shows more than one colour: drawn, not just
        mapped. Only its part on the screen is looked at: a window just
        mapped may still reach past the screen's edge until the program has
        placed it, and the X server refuses a picture of what lies beyond."""
        x, y, width, height = self.desktop.geometry(window)
        left, top = max(x, 0), max(y, 0)
        right = min(x + width, self.desktop.width)
        bottom = min(y + height, self.desktop.height)
        if right <= left or bottom <= top:
            return False
        picture = self.desktop.capture(left, top, right - left, bottom - top)
        return len(set(picture.rows)) > 1

    def test_sized_centred_and_narrowed_to_its_minimum(self):
        app, window = self.open()
        x, y, width, height = self.desktop.geometry(window)
        minimum = self.desktop.minimum_size(window)
        self.assertIsNotNone(minimum)
        # Wider than the picture: the toolbar's fixed items and the demo's
        # 460 beside them, which on this screen is as wide as the screen
        # allows, frame included; as high as the picture and the toolbar band.
        self.assertEqual(height, 360 + BAND)
        self.assertEqual(width, self.desktop.width - self.side_borders(window))
        # The smallest a tiling desktop may make it: the toolbar's band with
        # its "»" over a strip of picture.
        self.assertEqual(minimum, (100, 60))
        # Centred on the screen (openbox's title bar above the content).
        self.assertLessEqual(abs(x + width / 2 - self.desktop.width / 2), 1)
        self.assertLess(abs(y + height / 2 - self.desktop.height / 2), 30)
        harness.wait_until(lambda: self.picture_centred(window), harness.WAIT_BUDGET,
                           "the picture centred in the window")
        self.desktop.shot("viewer-light")

        self.desktop.xdotool("windowsize", window, 50, 50)
        harness.wait_until(lambda: self.desktop.geometry(window)[2:] == minimum,
                           harness.WAIT_BUDGET, "the window at its minimum size")
        harness.wait_until(lambda: self.painted(window), harness.WAIT_BUDGET,
                           "the narrowed window drawn")
        self.desktop.shot("viewer-narrow")
        app.process.terminate()
        app.finish()

    def test_dark_look(self):
        app, window = self.open("--dark")
        x, y, width, _ = self.desktop.geometry(window)

        def toolbar():
            picture = self.desktop.capture()
            return picture.pixel(x + width - 3, y + 3), picture.pixel(x + width - 3, y + BAND - 1)

        # The toolbar's background and the line under it.
        harness.wait_until(lambda: toolbar() == ((31, 31, 31), (58, 58, 58)),
                           harness.WAIT_BUDGET, "the dark toolbar and its line")
        self.desktop.shot("viewer-dark")
        app.process.terminate()
        app.finish()

    def full_screen(self, window):
        """Ctrl+Super+F, then waits until the window manager has made the
        window full screen and the screen's size."""
        self.desktop.key(window, "ctrl+super+f")
        harness.wait_until(
            lambda: "_NET_WM_STATE_FULLSCREEN" in subprocess.run(
                ["xprop", "-id", str(window), "_NET_WM_STATE"], env=self.desktop.env,
                capture_output=True, text=True).stdout, harness.WAIT_BUDGET,
            "the full-screen state")
        harness.wait_until(lambda: self.desktop.geometry(window)[2:] ==
                           (self.desktop.width, self.desktop.height), harness.WAIT_BUDGET,
                           "a full-screen window")

    def test_full_screen_and_the_toolbar_at_the_top_edge(self):
        app, window = self.open()
        self.full_screen(window)

        def hint_spot():
            return self.desktop.capture().pixel(self.desktop.width // 2, 30)

        def dark_hint():
            pixel = hint_spot()
            return pixel if max(pixel) < 80 else None

        # The hint: a dark capsule 24 pixels below the top, centred.
        hint = harness.wait_until(dark_hint, harness.WAIT_BUDGET, "the full-screen hint")
        self.desktop.shot("viewer-fullscreen-hint")
        # The hint goes after 3.5 s; the toolbar is hidden.
        harness.wait_until(lambda: hint_spot() != hint, harness.WAIT_BUDGET,
                           "the hint to go")
        self.desktop.xdotool("mousemove", self.desktop.width // 2, 300)
        self.desktop.xdotool("mousemove", self.desktop.width // 2, 0)
        harness.wait_until(lambda: self.desktop.capture().pixel(5, 5) == (243, 243, 243),
                           harness.WAIT_BUDGET, "the toolbar at the top edge")
        self.desktop.shot("viewer-fullscreen-toolbar")
        self.desktop.xdotool("mousemove", self.desktop.width // 2, 400)
        harness.wait_until(lambda: self.desktop.capture().pixel(5, 5) != (243, 243, 243),
                           harness.WAIT_BUDGET, "the toolbar to hide again")
        app.process.terminate()
        app.finish()

    def grab_taken(self, when):
        """Waits until a client holds the keyboard: the viewer's capture of
        system shortcuts, `when` it should have taken it."""
        harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                           "the viewer's keyboard grab " + when)

    def test_system_shortcuts_go_to_the_active_viewer_only(self):
        other = subprocess.Popen(["xlogo", "-geometry", "200x150+20+20"], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            logo = self.desktop.find_window("xlogo", timeout=30)
            # The demo with a host that prints the keys the viewer sends:
            # each key the window manager binds that reaches the host went
            # to the viewer alone, and so never to the window manager.
            self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                         "displayName": "E2E"})
            host = self.desktop.start_helper(HELPER, ["--demo", "--report-popup"])
            self.addCleanup(lambda: host.running() and host.process.kill())
            window = self.desktop.find_window(TITLE)
            harness.wait_until(lambda: self.desktop.geometry(window)[3] == 360 + BAND,
                               harness.WAIT_BUDGET, "the window sized to the picture")
            self.desktop.activate(window)
            self.grab_taken("on activation")
            self.desktop.shot("viewer-send-shortcuts")
            # Grabbed: the window manager sees neither Alt+Tab nor Alt+F4.
            self.desktop.xdotool("key", "alt+Tab")
            host.lines.before(TAB_UP)
            self.assertEqual(self.desktop.active_window(), window)
            self.desktop.xdotool("key", "alt+F4")
            host.lines.before(F4_UP)
            self.assertTrue(self.desktop.geometry(window))

            # A menu takes the keyboard while it is open; once it has
            # closed, the window takes it back.
            x, y, _, _ = self.desktop.geometry(window)
            keys = self.keys_button_x(window)
            self.desktop.xdotool("mousemove", x + keys, y + BAND // 2, "click", 1)
            # The viewer's own grab hides the menu's from the X server's
            # answers: the host says where keys go.
            harness.popup_with_keyboard(host, lambda menu: KEYS_ENTRY in menu.entries,
                                        "the Keys menu")
            self.desktop.shot("viewer-keys-menu", settle=True)
            self.desktop.xdotool("key", "Escape")
            harness.no_popup(host, "the Keys menu")
            self.grab_taken("back from the menu")
            self.desktop.xdotool("mousemove", x + 400, y + 200)
            self.desktop.xdotool("key", "alt+Tab")
            host.lines.before(TAB_UP)
            self.assertEqual(self.desktop.active_window(), window)

            # Another window clicked: the grab is let go and Alt+Tab is the
            # window manager's again; back in the viewer it is taken again.
            self.desktop.xdotool("mousemove", 120, 100, "click", 1)
            harness.wait_until(lambda: self.desktop.active_window() == logo, 10,
                               "the other window active")
            self.desktop.xdotool("key", "alt+Tab")
            harness.wait_until(lambda: self.desktop.active_window() == window, 10,
                               "Alt+Tab back to the viewer")
            self.grab_taken("on activation")
            self.desktop.xdotool("key", "alt+Tab")
            host.lines.before(TAB_UP)
            self.assertEqual(self.desktop.active_window(), window)
            host.process.terminate()
            host.process.wait(timeout=harness.WAIT_BUDGET)
        finally:
            other.terminate()
            other.wait()

    def test_closing_ends_the_connection(self):
        app, window = self.open()
        self.desktop.key(window, "alt+F4")
        self.desktop.window_gone(TITLE)
        self.assertTrue(app.running(), "the main window stays")
        app.process.terminate()
        result = app.finish()
        self.assertNotIn("ERROR", result.err)


class NarrowScreen(harness.DesktopTest):
    """A 1024 x 768 screen, narrower than the toolbar's fixed items."""

    open = ViewerWindow.open
    buttons = ViewerWindow.buttons
    side_borders = ViewerWindow.side_borders
    picture_centred = ViewerWindow.picture_centred

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(1024, 768).__enter__()

    def test_the_window_fits_and_every_control_stays_within_reach(self):
        app, window = self.open()
        x, y, width, _ = self.desktop.geometry(window)
        border = self.side_borders(window) // 2
        self.assertGreaterEqual(x - border, 0)
        self.assertLessEqual(x + width + border, self.desktop.width)
        self.assertEqual(width, self.desktop.width - self.side_borders(window))
        harness.wait_until(lambda: self.picture_centred(window), harness.WAIT_BUDGET,
                           "the picture centred in the window")
        self.desktop.shot("viewer-narrow-screen")
        # The row's last button is "»": its menu holds the controls the row
        # has no room for, down to Refresh (Keys, Files and Refresh here).
        more = self.buttons(window)[-1]
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("mousemove", x + (more[0] + more[1]) // 2, y + BAND // 2, "click", 1)
        menu = self.desktop.menu_with_keyboard(before)
        self.desktop.shot("viewer-narrow-screen-menu", settle=True)
        self.assertGreaterEqual(self.desktop.geometry(menu)[3], 3 * 20)
        self.desktop.xdotool("key", "Escape")
        harness.wait_until(lambda: menu not in self.desktop.windows_of_program(),
                           harness.WAIT_BUDGET, "the menu to close")
        app.process.terminate()
        app.finish()


# The demo with a host of the test's own (tests/app/e2e/demo_input_host.cpp).
HELPER = "demo_input_host"
# An entry of the Keys menu, and the Display list's last.
KEYS_ENTRY = "Send characters as typed here"
ALL_DISPLAYS = "All displays"


class TwoDisplays(harness.DesktopTest):
    """The demo with a host that lists two displays and keeps painting, so
    the viewer's statistics change every second."""

    buttons = ViewerWindow.buttons

    def host_line(self, host, wanted, timeout=harness.WAIT_BUDGET):
        """Reads the host's lines up to the first that starts with one of
        `wanted`, within `timeout` seconds; gives it."""
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            try:
                line = host.lines.next(max(deadline - time.monotonic(), 0.01))
            except AssertionError:
                break
            if line.startswith(wanted):
                return line
            seen.append(line)
        raise AssertionError("no line %r within %s s; the host said %r"
                             % (wanted, timeout, seen[-10:]))

    def test_the_display_list_keeps_its_place_while_the_statistics_tick(self):
        host = self.desktop.start_helper(HELPER, ["--demo", "--two-displays", "--report-popup"])
        self.addCleanup(lambda: host.running() and host.process.kill())
        self.assertEqual(host.lines.next(), "open")
        window = self.desktop.find_window(TITLE)
        self.host_line(host, ("displays",))
        harness.wait_until(lambda: self.desktop.geometry(window)[3] == 360 + BAND,
                           harness.WAIT_BUDGET, "the window sized to the picture")
        # The Display picker is the row's first control.
        x, y, _, _ = self.desktop.geometry(window)
        picker = self.buttons(window)[0]
        before = set(self.desktop.windows_of_program(HELPER))
        self.desktop.xdotool("mousemove", x + (picker[0] + picker[1]) // 2, y + BAND // 2,
                             "click", 1)
        harness.popup_with_keyboard(host, lambda shown: ALL_DISPLAYS in shown.entries,
                                    "the Display list")
        shown = harness.wait_until(lambda: self.desktop.window_opened(before, HELPER),
                                   harness.WAIT_BUDGET, "the Display list's window")
        self.desktop.shot("viewer-display-list", still_window=shown)
        # Down to "All displays", the statistics changing after each step.
        for _ in range(2):
            self.desktop.xdotool("key", "Down")
            host.lines.said()  # what was said before the key
            self.host_line(host, ("statistics",))
        self.desktop.xdotool("key", "Return")
        self.assertEqual(self.host_line(host, ("select",)), "select -1")
        host.process.terminate()
        host.process.wait(timeout=harness.WAIT_BUDGET)


if __name__ == "__main__":
    harness.main()
