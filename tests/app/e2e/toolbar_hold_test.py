"""The viewer's toolbar holds still under the pointer. On a 1024-pixel-wide
screen (1536 at a scale of 1.5) the demo's notice folds Full screen and the
buttons after it into the "»" menu; 10 s after it came the notice ends, and
those come back, Full screen where "»" was. With the pointer resting on
"»", or with its menu open, every control stays where it was when the notice
ends; once the pointer has gone to the picture (the menu closed), the row
folds again and Full screen takes the place of "»". With TOLLIVANE_E2E_SHOTS
set to a folder, the screens are kept there."""

import harness
from harness import BAND, PICTURE, TOOLBAR
from toolbar_notice_test import notice_columns

TITLE = "Demo \u2014 Tollivane"
# The "»" button is narrower than any other control with a surface, in
# points.
OVERFLOW_WIDEST = 40


class ToolbarHold(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = None

    @classmethod
    def tearDownClass(cls):
        pass

    def look(self, window, scale):
        """The toolbar's controls (runs along its middle line, from the
        window's left edge) and whether the notice shows."""
        x, y, width, _ = self.desktop.geometry(window)
        band = round(BAND * scale)
        controls = self.desktop.runs(x, y + band // 2, width, TOOLBAR)
        return controls, notice_columns(self.desktop.capture(x, y, width, band)) is not None

    def held(self, scale, menu):
        """Runs the case; on a machine so slow that the notice ended before
        the pointer reached "»", again with a new program."""
        for _ in range(3):
            if self.attempt(scale, menu):
                return
        self.fail("the notice ended before the pointer reached \u00bb, three times")

    def attempt(self, scale, menu):
        """The case once; False when the notice ended too soon to try it."""
        shots = "toolbar-hold-%s-%s" % ("menu" if menu else "pointer", scale)
        screen = (round(1024 * scale), round(768 * scale))
        with harness.Desktop(*screen) as self.desktop:
            self.desktop.env["QT_SCALE_FACTOR"] = str(scale)
            # No keyboard grab: Escape goes to the menu.
            self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                         "displayName": "E2E", "captureSystemKeys": False})
            app = self.desktop.start(["--light", "--demo", "--demo-notice"])
            window = self.desktop.find_window(TITLE)
            band = round(BAND * scale)

            seen = []

            def noticed():
                """The controls once the window has its size for the first
                picture, its toolbar across it, and two looks agree."""
                x, y, width, height = self.desktop.geometry(window)
                if self.desktop.capture(x + width // 2, y + (band + height) // 2, 1,
                                        1).pixel(0, 0) != PICTURE:
                    return None
                if self.desktop.capture(x + width - 1, y + band // 2, 1, 1).pixel(0, 0) != TOOLBAR:
                    return None
                seen.append(self.look(window, scale))
                controls, notice = seen[-1]
                return controls if notice and seen[-2:] == [seen[-1]] * 2 else None
            folded = harness.wait_until(noticed, harness.WAIT_BUDGET, "the notice shown")
            widest = OVERFLOW_WIDEST * scale
            more = folded[-1]
            self.assertLessEqual(more[1] - more[0], widest,
                                 "the notice folded items into \u00bb: %r" % folded)
            x, y, _, height = self.desktop.geometry(window)
            self.desktop.xdotool("mousemove", "--sync", x + (more[0] + more[1]) // 2,
                                 y + band // 2)
            if self.look(window, scale) != (folded, True):
                app.process.terminate()
                app.finish()
                return False
            if menu:
                before = set(self.desktop.windows_of_program())
                self.desktop.xdotool("click", 1)
                opened = self.desktop.menu_with_keyboard(before)
                mx, my, mw, mh = self.desktop.geometry(opened)
                self.desktop.xdotool("mousemove", "--sync", mx + mw // 2, my + mh // 2)
            self.desktop.shot(shots + "-notice")

            # The notice ends under the pointer (or over the open menu).
            harness.wait_until(lambda: not self.look(window, scale)[1], harness.WAIT_BUDGET,
                               "the notice to end")
            self.desktop.shot(shots + "-ended")
            self.assertEqual(self.look(window, scale)[0], folded,
                             "every control where it was, \u00bb last")

            # The pointer goes down to the picture; the menu closes there.
            self.desktop.xdotool("mousemove", "--sync", x + 10, y + (band + height) // 2)
            if menu:
                self.desktop.xdotool("key", "Escape")
            unfolded = harness.wait_until(
                lambda: (lambda controls: controls if controls != folded else None)(
                    self.look(window, scale)[0]),
                harness.WAIT_BUDGET, "the row to fold again")
            self.desktop.shot(shots + "-left")
            # Full screen where "»" was.
            came = unfolded[len(folded) - 1]
            self.assertEqual(unfolded[:len(folded) - 1], folded[:-1])
            self.assertGreater(came[1] - came[0], widest)
            self.assertTrue(came[0] <= more[0] and more[1] <= came[1],
                            "%r where \u00bb was, at %r" % (came, more))
            app.process.terminate()
            app.finish()
            return True

    def test_the_pointer_on_the_overflow_button_holds_the_row(self):
        for scale in (1, 1.5):
            with self.subTest(scale=scale):
                self.held(scale, menu=False)

    def test_the_open_overflow_menu_holds_the_row(self):
        for scale in (1, 1.5):
            with self.subTest(scale=scale):
                self.held(scale, menu=True)


if __name__ == "__main__":
    harness.main()
