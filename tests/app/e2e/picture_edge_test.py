"""The viewer's last device column on X at a scale of 2, where Qt hands the
pointer to the window rather than the widget there: in full screen, clicks
on the toolbar lying over the picture's top stay the toolbar's, and the
picture below it still takes that column as its last pixel. The host of the
helper demo_input_host is the demo's, and prints every input record it
receives."""

import harness

TITLE = "Demo \u2014 Tollivane"
# The demo's 640 x 360 picture on this screen in full screen: 3 device pixels
# a remote pixel, from edge to edge.
SCREEN = (1920, 1080)
# Remote column 639 (the last) and row 180 on the wire.
LAST_COLUMN = 65484
MIDDLE_ROW = 32859


class LastColumnInFullScreen(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(width=SCREEN[0], height=SCREEN[1]).__enter__()

    def click(self, x, y):
        self.desktop.xdotool("mousemove", "--sync", x, y, "click", "1")

    def test_the_toolbar_keeps_its_last_column_and_the_picture_takes_its_own(self):
        host = self.desktop.start_helper("demo_input_host", ["--demo"],
                                         env={"QT_SCALE_FACTOR": "2"})
        self.assertEqual(host.lines.next(), "open")
        window = self.desktop.find_window(TITLE)
        self.assertEqual(host.lines.next(), "picture")
        self.desktop.key(window, "ctrl+super+f")
        harness.wait_until(lambda: self.desktop.geometry(window)[2:] == SCREEN,
                           harness.WAIT_BUDGET, "a full-screen window")
        # The toolbar, revealed at the top edge, over the picture's top.
        self.desktop.xdotool("mousemove", "--sync", SCREEN[0] // 2, 500)
        self.desktop.xdotool("mousemove", "--sync", SCREEN[0] // 2, 0)
        harness.wait_until(lambda: self.desktop.capture().pixel(5, 5) == harness.TOOLBAR,
                           harness.WAIT_BUDGET, "the toolbar at the top edge")
        harness.records_before_shift(self.desktop, host)  # the shortcut's keys, the moves

        # Rows of the toolbar's band, 82 device pixels high at this scale.
        last = SCREEN[0] - 1
        for y in (20, 60, 81):
            self.click(last, y)
        self.desktop.shot("picture-edge-toolbar")
        self.assertEqual(harness.records_before_shift(self.desktop, host), [],
                         "the toolbar's clicks at the host")

        self.click(last, SCREEN[1] // 2)
        lines = []
        while not lines or not lines[-1].startswith("button 0 up"):
            lines.append(host.lines.next())
        at = "%d %d" % (LAST_COLUMN, MIDDLE_ROW)
        self.assertEqual(lines[-2:], ["button 0 down " + at, "button 0 up " + at], lines)


if __name__ == "__main__":
    harness.main()
