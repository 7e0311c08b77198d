"""The demo's viewer from the keyboard alone, with View only on (its keys
stay here), under openbox on a 1024 x 768 screen, where the toolbar folds
its last items into "»".

In full screen, Tab from the picture shows the toolbar, hidden until then,
and it stays while its controls have the focus, wherever the pointer is;
Tab from its last control goes back to the picture and the toolbar hides,
Shift+Tab from the picture shows it again, and so does a click on the
picture take the focus back. (Tab went round the hidden controls, and
Return opened "»"'s menu from nowhere; later it went round the shown ones
only, and the toolbar covered the top of the remote screen until View only
ended.)

The Send files chooser, opened from "»"'s menu and closed again, gives the
keyboard back to "»", marked, so Return opens its menu again. (The picture
took it: Return did nothing and Tab began again at the first control.)

At scale 2 the full-screen hint lies inside the screen, its text in two
lines inside its capsule. (Its one line was wider than the screen, cut at
both ends.) With TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept
there."""

import harness
import viewer_window_test
from harness import BAND, TOOLBAR

CHOOSER = "Send files to Demo"
SCREEN = (1024, 768)


class ViewerOnSmallScreen(harness.DesktopTest):
    """A desktop of SCREEN pixels at SCALE; subclasses name the scale."""

    SCALE = None

    open = viewer_window_test.ViewerWindow.open
    buttons = viewer_window_test.ViewerWindow.buttons
    painted = viewer_window_test.ViewerWindow.painted
    full_screen = viewer_window_test.ViewerWindow.full_screen

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = str(cls.SCALE)


class AtScale1(ViewerOnSmallScreen):
    SCALE = 1

    def toolbar_shown(self):
        return self.desktop.capture().pixel(3, BAND // 2) == TOOLBAR

    def still_shown_after_moves(self, spot, hovered):
        """Whether the toolbar is shown once the program has taken the
        pointer's moves so far: the pointer goes on to `spot` (x, y), inside
        the Fit to window button, too far from the top edge to show a hidden
        toolbar and too near to hide a shown one, and the button's fill
        there turns `hovered` only if the toolbar is still shown. A picture
        taken at once would pass a hide not yet painted."""
        self.desktop.xdotool("mousemove", *spot)
        seen = harness.wait_for(lambda: self.desktop.capture(*spot, 1, 1).pixel(0, 0),
                                lambda pixel: pixel == hovered or pixel not in self.plain,
                                harness.WAIT_BUDGET, "the pointer's moves taken")
        return seen == hovered

    def test_in_full_screen_tab_goes_round_the_toolbar_and_the_picture(self):
        app, window = self.open()
        self.desktop.key(window, "ctrl+super+v")
        self.full_screen(window)
        # Far below the top edge, which would show the toolbar.
        low = (SCREEN[0] // 2, SCREEN[1] // 2)
        self.desktop.xdotool("mousemove", *low)
        harness.wait_until(lambda: not self.toolbar_shown(), harness.WAIT_BUDGET,
                           "the toolbar hidden")
        self.desktop.xdotool("key", "Tab")
        harness.wait_until(self.toolbar_shown, harness.WAIT_BUDGET, "the toolbar for Tab")
        self.desktop.shot("viewer-full-screen-tab", settle=True)
        controls = self.buttons(window)
        # Fit to window, on, after the two pickers: a spot in its accent fill
        # beside its text, clear of its focus mark, which a lighter accent
        # fills under the pointer.
        fit = controls[2]
        spot = (fit[0] + 6, BAND // 2 - 8)
        self.plain = {self.desktop.capture(*spot, 1, 1).pixel(0, 0)}
        self.desktop.xdotool("mousemove", fit[0] + 10, BAND // 2)
        hovered = harness.wait_until(
            lambda: (lambda p: p if p not in self.plain else None)(
                self.desktop.capture(*spot, 1, 1).pixel(0, 0)),
            harness.WAIT_BUDGET, "Fit to window shaded under the pointer")
        self.desktop.xdotool("mousemove", *low)
        harness.wait_until(lambda: self.desktop.capture(*spot, 1, 1).pixel(0, 0) in self.plain,
                           harness.WAIT_BUDGET, "Fit to window plain again")

        # Every control in turn, the pointer far below at each: the toolbar
        # stays. Tab from the last goes to the picture, and the toolbar hides.
        for stop in range(1, len(controls) + 1):
            self.desktop.xdotool("key", "Tab")
            self.desktop.xdotool("mousemove", low[0], low[1] + 10)
            self.desktop.xdotool("mousemove", *low)
            shown = self.still_shown_after_moves(spot, hovered)
            self.desktop.xdotool("mousemove", *low)
            if stop < len(controls):
                self.assertTrue(shown, "the toolbar hid with the focus at control %d of %d"
                                % (stop + 1, len(controls)))
            else:
                self.assertFalse(shown, "Tab from the last control left the toolbar shown")
        self.desktop.shot("viewer-full-screen-tab-to-the-picture", settle=True)
        # Shift+Tab from the picture: the last control, with the toolbar.
        self.desktop.xdotool("key", "shift+Tab")
        harness.wait_until(self.toolbar_shown, harness.WAIT_BUDGET, "the toolbar for Shift+Tab")
        self.desktop.xdotool("click", 1)
        harness.wait_until(lambda: not self.toolbar_shown(), harness.WAIT_BUDGET,
                           "the toolbar to hide with the focus at the picture")
        app.process.terminate()
        app.finish()

    def test_the_chooser_gives_the_focus_back_to_more(self):
        app, window = self.open()
        self.desktop.key(window, "ctrl+super+v")
        harness.wait_until(lambda: self.desktop.find_window(
            viewer_window_test.TITLE.replace(" \u2014", " (view only) \u2014"), timeout=0),
            harness.WAIT_BUDGET, "View only")
        more = self.buttons(window)[-1]
        x, y, _, _ = self.desktop.geometry(window)

        def more_marked():
            # The mark: a line in the button's text colour 2 pixels inside
            # its left edge, dark on its grey.
            return max(self.desktop.capture(x + more[0] + 2, y + BAND // 2, 1, 1)
                       .pixel(0, 0)) < 100

        # "»" is the last control: Shift+Tab from the picture reaches it.
        self.desktop.xdotool("key", "shift+Tab")
        harness.wait_until(more_marked, harness.WAIT_BUDGET, "the focus mark on \u00bb")
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("key", "Return")
        self.desktop.menu_with_keyboard(before)
        # Files is the second last entry, Send files the first of its menu.
        self.desktop.xdotool("key", "Up", "Up", "Right", "Return")
        chooser = self.desktop.find_window(CHOOSER)
        self.desktop.keyboard_in(chooser)
        self.desktop.xdotool("key", "Escape")
        self.desktop.window_gone(CHOOSER)
        harness.wait_until(lambda: self.desktop.active_window() == window, harness.WAIT_BUDGET,
                           "the viewer active again")
        harness.wait_until(more_marked, harness.WAIT_BUDGET, "the focus mark back on \u00bb")
        self.desktop.shot("viewer-focus-back-on-more", settle=True)
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("key", "Return")
        self.desktop.menu_with_keyboard(before)
        self.desktop.xdotool("key", "Escape")
        app.process.terminate()
        app.finish()


class AtScale2(ViewerOnSmallScreen):
    SCALE = 2

    def test_the_full_screen_hint_lies_inside_the_screen(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        app = self.desktop.start(["--demo"])
        window = self.desktop.find_window(viewer_window_test.TITLE)
        harness.wait_until(lambda: self.painted(window), harness.WAIT_BUDGET, "the viewer drawn")
        self.full_screen(window)

        def capsule():
            # The capsule, a dark grey over the view's black above the
            # picture, along a row just inside its top, 24 points below the
            # screen's top.
            row = self.desktop.capture(0, 24 * 2 + 10, SCREEN[0], 1)
            dark = [x for x in range(SCREEN[0]) if 0 < max(row.pixel(x, 0)) < 80]
            return (dark[0], dark[-1]) if dark else None
        left, right = harness.wait_until(capsule, harness.WAIT_BUDGET, "the full-screen hint")
        self.desktop.shot("viewer-full-screen-hint-at-2")
        self.assertGreater(left, 0, "the hint cut at the screen's left")
        self.assertLess(right, SCREEN[0] - 1, "the hint cut at the screen's right")
        app.process.terminate()
        app.finish()


del ViewerOnSmallScreen

if __name__ == "__main__":
    harness.main()
