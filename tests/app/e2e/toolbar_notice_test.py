"""The host's notice is there to be read: the viewer's toolbar shows it whole
where the row is too narrow for it beside the fixed items, which then go
into the "»" menu.

On X11 (openbox) on a 1024 x 768 screen: the demo host's notice beside its
transfer line (--demo-notice), and the long notice of a host with a
2400 x 1500 screen (sign_in_host, signed in to from the main window), whose
viewer is as wide as the screen. Natively under a headless sway on a
1920 x 1080 output: the same host's viewer floats at its size for the
remote screen (about 1493 pixels wide), too narrow for the full row and
that notice side by side.

Whole means as wide on the screen as the same notice on a toolbar with room
to spare for it and every fixed item: on X11 a larger screen, on sway the
viewer tiled alone over the output. The notice is found as the last run of
text in its red in the toolbar's band. With TOLLIVANE_E2E_SHOTS set to a
folder, the screens are kept there."""

import unittest

import harness
from harness import BAND, PICTURE, TOOLBAR
from main_window_test import MAIN, MainWindowTest
from wayland_test import STUDIO, TITLE, Sway, read_until, sign_in, sign_out

# The line under the toolbar's row, in the light look.
DIVIDER = (225, 225, 225)
# Words of one text lie closer than this; the transfer line, when the
# demo's sample file failed, ends further left of the notice.
WORD_GAP = 12
# A host whose picture, fitted to a 1920 x 1080 output, makes a viewer less
# wide than the full row beside this notice.
LARGE = (2400, 1500)
NOTICE = "Maintenance at noon: this computer restarts, please save your work"


def notice_columns(band):
    """The notice in a picture of the toolbar's band: the first and last
    columns of the last run of text in the notice's red, or None."""
    red = [x for x in range(band.width)
           if any(harness.in_notice_red(band.pixel(x, y)) for y in range(band.height))]
    if not red:
        return None
    start = red[-1]
    for x in reversed(red):
        if start - x > WORD_GAP:
            break
        start = x
    return start, red[-1]


def steady_notice(look, what):
    """The notice's columns once three looks in a row agree (the window may
    still be taking its size when the notice first shows); `look` gives the
    toolbar's width on the screen and the columns seen in its band, from its
    left edge."""
    seen = []

    def steady(last):
        seen.append(last)
        return len(seen) >= 3 and last[1] is not None and seen[-3:].count(last) == 3
    return harness.wait_for(look, steady, 60, "the notice shown steadily in " + what)


def notify(host):
    """Has the sign-in host send its sessions the notice (again: a notice
    stays 10 s), and waits until it has, past the input it reports."""
    host.say("notice " + NOTICE)
    read_until(host, "noticed")


class ToolbarNoticeX11(MainWindowTest):
    """Each case compares a narrow screen with a wide one, each a desktop
    of its own."""

    # (what, the host's screen or None for the demo, the narrow screen, a
    # screen wide enough for the full row and the notice)
    CASES = [
        ("the demo's notice", None, (1024, 768), (1920, 1080)),
        ("a 2400 x 1500 host's notice", LARGE, (1024, 768), (2560, 1440)),
    ]

    @classmethod
    def setUpClass(cls):
        cls.desktop = None

    @classmethod
    def tearDownClass(cls):
        pass

    def tearDown(self):
        if self.desktop is not None:
            super().tearDown()

    def notice_on(self, screen, remote):
        """Opens a viewer on a screen of that size and gives the width the
        viewer's content takes and the notice's width on the screen."""
        with harness.Desktop(*screen) as self.desktop:
            if remote is None:
                app = self.desktop.start(["--demo", "--demo-notice"])
                window = self.desktop.find_window(TITLE, timeout=60)
                host = None
            else:
                host = self.start_host("Studio", screen=remote)
                app, main = self.start_app()
                window = self.sign_in(main, host)

            def look():
                x, y, w, _ = self.desktop.geometry(window)
                # What of the window lies on the screen.
                seen = min(w, screen[0] - x)
                if x < 0 or y < 0 or seen <= 0:
                    return w, None
                # The first picture is in, so the window has its size for it.
                if self.desktop.capture(x + seen // 2, y + BAND + 8, 1, 1).pixel(0, 0) != PICTURE:
                    return w, None
                columns = notice_columns(self.desktop.capture(x, y, seen, BAND))
                if columns is None and host is not None:
                    notify(host)
                return w, columns
            try:
                content, (left, right) = steady_notice(look, "%dx%d" % screen)
            finally:
                self.desktop.shot("toolbar-notice-x11-%s-%dx%d" % (
                    "demo" if remote is None else "host", *screen))
            self.assertLess(right, content, "the notice inside the window")
            app.process.terminate()
            app.finish()
            if host is not None:
                host.say("quit")
                host.finish()
            return content, right - left + 1

    def test_the_notice_is_whole_on_a_1024_pixel_screen(self):
        for what, remote, narrow, wide in self.CASES:
            with self.subTest(what):
                _, whole = self.notice_on(wide, remote)
                content, shown = self.notice_on(narrow, remote)
                self.assertLessEqual(content, narrow[0])
                self.assertEqual(shown, whole, "the notice as wide as on a wide toolbar")


class ToolbarNoticeWayland(unittest.TestCase):
    """Natively under sway: the viewer of a 2400 x 1500 host first floats at
    the size sway maps it at, then, the main window moved to a workspace of
    its own, is tiled alone over the output."""

    def test_the_notice_is_whole_in_a_viewer_sway_floats(self):
        with Sway(1920, 1080) as sway:
            sway.msg('for_window [title="^%s$"] floating enable' % STUDIO)
            app, host = sign_in(sway, screen=LARGE)
            try:
                floating_width, floating = self.notice(sway, host, "toolbar-notice-sway-floating")
                sway.msg('[title="^%s$"] move to workspace 2' % MAIN)
                sway.msg('[title="^%s$"] floating disable' % STUDIO)
                wide_width, wide = self.notice(sway, host, "toolbar-notice-sway-tiled")
                self.assertLess(floating_width, wide_width)
                self.assertEqual(floating, wide, "the notice as wide as on a wide toolbar")
            finally:
                sign_out(app, host)

    def notice(self, sway, host, shot):
        """The toolbar's width and the notice's width in the viewer now."""
        def look():
            width, columns = self.look(sway)
            if width is not None and columns is None:
                notify(host)
            return width, columns
        try:
            content, (left, right) = steady_notice(look, shot)
        finally:
            sway.screenshot(shot)
        self.assertLess(right, content, "the notice inside the toolbar")
        return content, right - left + 1

    @staticmethod
    def look(sway):
        """The toolbar's width and the notice's columns in it, found on the
        screen: a tiled window is shown at the size it took, centred in its
        tile. The toolbar's top is the first row of its grey down the tile's
        middle; its sides are the ends of the line under its row."""
        rect = sway.window(STUDIO)["rect"]
        x, width = rect["x"], rect["width"]
        column = sway.capture(x + width // 2, rect["y"], 1, rect["height"])
        top = next((y for y in range(column.height) if column.pixel(0, y) == TOOLBAR), None)
        if top is None:
            return None, None
        band = sway.capture(x, rect["y"] + top, width, BAND)
        line = [c for c in range(width) if band.pixel(c, BAND - 1) == DIVIDER]
        if not line:
            return None, None
        columns = notice_columns(band)
        if columns is None:
            return line[-1] + 1 - line[0], None
        return line[-1] + 1 - line[0], (columns[0] - line[0], columns[1] - line[0])


if __name__ == "__main__":
    harness.main()
