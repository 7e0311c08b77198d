"""A send of three files with 80-character names on a 1024 x 768 screen at
scale 2 under openbox, the narrowest a viewer gets there: the transfer line
keeps "(1 of 3) · 2.0 of 8.0 MB · 1.0 MB/s · about 6 s left" whole, in the
window and in full screen, and gives up the file's name instead, cut in its
middle. (It read "Sending Site survey of the rive…ured drawings.pdf (1 of 3)
· 1.0 of…" for the whole send, the rate and the time left never shown.) The
demo's host takes the files at about 1 MB/s (demo_input_host --send-three)
and prints the line as the toolbar shows it. With TOLLIVANE_E2E_SHOTS set to
a folder, the screens are kept there."""

import re

import harness
import viewer_window_test
from harness import PICTURE, TOOLBAR

TITLE = "Demo \u2014 Tollivane"
SCREEN = (1024, 768)
# The figures, whole, after the name: which file of three, how much of how
# much, the rate and the time left.
FIGURES = re.compile("\\(\\d of 3\\) \u00b7 [0-9.]+( [KM]?B)? of [0-9.]+ [KM]?B \u00b7 "
                     "[0-9.]+ [KM]?B/s \u00b7 about [0-9]+ (s|min) left$")


class TransferLineOnSmallScreen(harness.DesktopTest):

    full_screen = viewer_window_test.ViewerWindow.full_screen

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop(*SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = "2"

    def shown_line(self, host):
        """The next line the toolbar shows with the rate and the time left."""
        while True:
            line = host.lines.next()
            if line.startswith("line ") and line.endswith(" left"):
                return line[len("line "):]

    def test_the_figures_stay_whole_and_the_name_gives_way(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        host = self.desktop.start_helper("demo_input_host", ["--demo", "--send-three"])
        self.addCleanup(lambda: host.running() and host.process.kill())
        self.assertEqual(host.lines.next(), "open")
        window = self.desktop.find_window(TITLE)
        for place in ("window", "full screen"):
            with self.subTest(place=place):
                if place == "full screen":
                    self.full_screen(window)
                    # The hint over the top of the picture goes after a few
                    # seconds; then the pointer at the top edge shows the
                    # toolbar, and what it shows from then on counts.
                    self.desktop.xdotool("mousemove", SCREEN[0] // 2, SCREEN[1] // 2)
                    harness.wait_until(
                        lambda: self.desktop.capture(SCREEN[0] // 2, 130, 1, 1).pixel(0, 0)
                        == PICTURE, harness.WAIT_BUDGET, "the full-screen hint to go")
                    self.desktop.xdotool("mousemove", SCREEN[0] // 2, 0)
                    harness.wait_until(lambda: self.desktop.capture().pixel(5, 5) == TOOLBAR,
                                       harness.WAIT_BUDGET, "the toolbar at the top edge")
                    host.lines.said()
                shown = self.shown_line(host)
                self.assertRegex(shown, "^Sending (Si|Pl|Ph)")
                self.assertRegex(shown, FIGURES)
                self.assertIn("\u2026", shown, "the name whole on a line too narrow for it")
                # The line changes four times a second: no still moment to
                # wait for.
                self.desktop.shot("transfer-line-" + place.replace(" ", "-"))
        host.process.terminate()
        host.process.wait(timeout=harness.WAIT_BUDGET)


if __name__ == "__main__":
    harness.main()
