"""The host's notice is there to be read: the viewer's toolbar shows it whole
on a 1024 x 768 screen on X11 (openbox) and natively under a headless sway
on a 1920 x 1080 output, where the viewer floats at the size sway maps it
at. Where the row is too narrow for it beside the fixed items, they go into
the "»" menu. The notice is the demo host's (--demo-notice), which stays 10 s
from the start of the session.

Whole means as wide on the screen as the same notice on a toolbar with room
to spare: on X11 a 1920 x 1080 screen, on sway the viewer tiled alone over
the output. The notice is found as the last run of text in its red in the
toolbar's band. With TOLLIVANE_E2E_SHOTS set to a folder, the screens are
kept there."""

import unittest

import harness
from wayland_test import Sway

TITLE = "Demo \u2014 Tollivane"
BAND = 41
# The toolbar's grey and the line under its row, in the light look.
TOOLBAR = (243, 243, 243)
DIVIDER = (225, 225, 225)
# Words of one text lie closer than this; the transfer line, when the
# demo's sample file failed, ends further left of the notice.
WORD_GAP = 12


def notice_columns(band):
    """The notice in a picture of the toolbar's band: the first and last
    columns of the last run of text in the notice's red, or None."""
    red = [x for x in range(band.width)
           if any(r > 150 and g < 110 and b < 110 and r - g > 80
                  for (r, g, b) in (band.pixel(x, y) for y in range(band.height)))]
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
    return harness.wait_for(look, steady, 30, "the notice shown steadily in " + what)


class ToolbarNoticeX11(unittest.TestCase):

    def notice_on(self, width, height):
        """Opens the demo on a screen `width` x `height` and gives the width
        the viewer's content takes and the notice's width on the screen."""
        with harness.Desktop(width, height) as desktop:
            app = desktop.start(["--demo", "--demo-notice"])
            window = desktop.find_window(TITLE, timeout=60)

            def look():
                x, y, w, _ = desktop.geometry(window)
                # What of the window lies on the screen.
                seen = min(w, width - x)
                if x < 0 or y < 0 or seen <= 0:
                    return w, None
                return w, notice_columns(desktop.capture(x, y, seen, BAND))
            content, (left, right) = steady_notice(look, "%dx%d" % (width, height))
            desktop.shot("toolbar-notice-x11-%dx%d" % (width, height))
            self.assertLess(right, content, "the notice inside the window")
            app.process.terminate()
            app.finish()
            return content, right - left + 1

    def test_the_notice_is_whole_on_a_1024_pixel_screen(self):
        _, wide = self.notice_on(1920, 1080)
        content, narrow = self.notice_on(1024, 768)
        self.assertLessEqual(content, 1024)
        self.assertEqual(narrow, wide, "the notice as wide as on a wide toolbar")


class ToolbarNoticeWayland(unittest.TestCase):
    """Natively under sway: the viewer of the demo's host process alone,
    first tiled over the whole output, then floating at the size sway maps
    it at (1166 pixels wide, where the fixed items leave the notice no
    room)."""

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway(1920, 1080).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def notice(self, shot):
        host = self.sway.start_helper("demo_input_host", ["--demo", "--demo-notice"])
        try:
            while host.lines.next() != "open":
                pass
            self.sway.window(TITLE)
            (content, (left, right)) = steady_notice(self.look, shot)
            self.sway.screenshot(shot)
            self.assertLess(right, content, "the notice inside the toolbar")
            return content, right - left + 1
        finally:
            host.process.terminate()
            host.process.wait(timeout=harness.WAIT_BUDGET)
            self.sway.window_gone(TITLE)

    def look(self):
        """The toolbar's width and the notice's columns in it, found on the
        screen: a tiled window is shown at the size it took, centred in its
        tile. The toolbar's top is the first row of its grey down the tile's
        middle; its sides are the ends of the line under its row."""
        rect = self.sway.window(TITLE)["rect"]
        x, width = rect["x"], rect["width"]
        column = self.sway.capture(x + width // 2, rect["y"], 1, rect["height"])
        top = next((y for y in range(column.height) if column.pixel(0, y) == TOOLBAR), None)
        if top is None:
            return None, None
        band = self.sway.capture(x, rect["y"] + top, width, BAND)
        line = [c for c in range(width) if band.pixel(c, BAND - 1) == DIVIDER]
        if not line:
            return None, None
        columns = notice_columns(band)
        if columns is None:
            return line[-1] + 1 - line[0], None
        return line[-1] + 1 - line[0], (columns[0] - line[0], columns[1] - line[0])

    def test_the_notice_is_whole_in_a_viewer_sway_floats(self):
        _, wide = self.notice("toolbar-notice-sway-tiled")
        self.sway.msg('for_window [title="^%s$"] floating enable' % TITLE)
        _, floating = self.notice("toolbar-notice-sway-floating")
        self.assertEqual(floating, wide, "the notice as wide as on a wide toolbar")


if __name__ == "__main__":
    harness.main()
