"""A send of three files with 80-character names on a 1024 x 768 screen at
scale 2 under openbox, the narrowest a viewer gets there: the transfer line
keeps "(1 of 3) · 2.0 of 8.0 MB · 1.0 MB/s · about 6 s left" whole, in the
window and in full screen, and gives up the file's name instead, cut in its
middle. (It read "Sending Site survey of the rive…ured drawings.pdf (1 of 3)
· 1.0 of…" for the whole send, the rate and the time left never shown.) The
demo's host takes the files at about 1 MB/s (demo_input_host --send-three)
and prints the line as the toolbar shows it. With TOLLIVANE_E2E_SHOTS set to
a folder, the screens are kept there.

Natively under sway, at scales 1 and 2, on a 1024 x 768 output where the
viewer folds its last items into "»": the first file sent in a session
through "»" › Files › Send files… folds more items and keeps the line whole
(it read "Sending · 4.3 of 5.7 MB · 2.0 MB/s ·…" for the whole send, Fit to
window and Full screen kept), in each of five fresh sessions. The person types the name into the chooser,
the pointer resting over the chooser's top above the viewer: a Wayland
program learns the pointer's place only on its own surfaces, and the
toolbar took its last place on the chooser for a place on itself."""

import os
import re
import unittest

import harness
import viewer_window_test
from harness import BAND, PICTURE, TOOLBAR
from wayland_test import CHARACTERS, RETURN, Sway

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


CHOOSER = "Send files to Demo"
# The file sent, in the home folder where the chooser opens, and its size:
# some 6 s at the host's 1 MB/s.
SENT = "survey.pdf"
SENT_BYTES = 6 * 1000 * 1000
# Evdev key codes.
UP, RIGHT_ARROW = 103, 106
# The first entry of the viewer's Files menu.
SEND_FILES = "Send files\u2026"
# The line of a file going out: its name (which may be cut), then the
# figures, whole.
SENDING = re.compile("^Sending (?:.*? )?\u00b7 (?P<figures>[0-9.]+( [KM]?B)? of .*)$")


class TransferLineOnSway(unittest.TestCase):

    def test_the_first_send_through_more_folds_the_row(self):
        for scale in (1, 2):
            with Sway(1024 * scale, 768 * scale) as sway:
                sway.msg("output HEADLESS-1 scale %d" % scale)
                sway.msg('for_window [title="^%s$"] floating enable' % TITLE)
                with open(os.path.join(sway.env["HOME"], SENT), "wb") as f:
                    f.write(os.urandom(SENT_BYTES))
                for session in range(1, 6):
                    with self.subTest(scale=scale, session=session):
                        self.first_send(sway, scale, "transfer-line-sway-%d-%d" % (scale, session))

    def first_send(self, sway, scale, shot):
        host = sway.start_helper("demo_input_host",
                                 ["--demo", "--report-transfer", "--report-popup"])
        try:
            # The demo's own sample file goes first.
            items = self.read_until_sent(host)
            x, y, more = self.toolbar(sway)
            sway.move((x + more) * scale, (y + BAND // 2) * scale)
            sway.click()
            # "»" › Files › Send files…, each key once the menu it is for has
            # the keyboard and its mark is where the key expects it. (Up, Up,
            # Right and Return pressed as soon as the menu's first pixels
            # showed once brought no chooser on a busy machine.)
            harness.popup_with_keyboard(host, lambda menu: "Files" in menu.entries,
                                        "\u00bb's menu")
            self.mark(sway, host, UP, "Files")
            sway.press(RIGHT_ARROW)
            harness.popup_with_keyboard(host, lambda menu: menu.marked == SEND_FILES,
                                        "the Files menu, Send files\u2026 marked")
            sway.press(RETURN)
            sway.focused(CHOOSER)
            chooser = sway.window(CHOOSER)["rect"]
            # Over the chooser's top, above the viewer's toolbar.
            rest = (chooser["x"] + chooser["width"] // 2, chooser["y"] + 20)
            self.assertLess(rest[1], y, "the pointer above the viewer")
            sway.move(rest[0] * scale, rest[1] * scale)
            for character in SENT:
                sway.press(*CHARACTERS[character])
            sway.press(RETURN)
            shown, folded = [], []
            while True:
                line = host.lines.next()
                if not line.startswith("transfer\t"):
                    continue
                count, text, cut = line.split("\t")[1:]
                if " left" in text and not any(" left" in seen for seen, _ in shown):
                    sway.screenshot(shot)
                shown.append((text, cut))
                folded.append(int(count))
                if text.startswith("Sent "):
                    break
            cut = [cut for text, cut in shown if not self.whole(text, cut)]
            self.assertEqual((cut[:1], min(folded) < items), ([], True),
                             "the first line cut past its file's name (of %d), and items folded "
                             "into \u00bb: %d shown at the fewest, %d before the send"
                             % (len(cut), min(folded), items))
        finally:
            host.process.terminate()
            host.process.wait(timeout=harness.WAIT_BUDGET)
            sway.window_gone(TITLE)

    @staticmethod
    def mark(sway, host, key, entry):
        """Presses `key` (an arrow) in the open menu until its entry `entry`
        is marked, each press once the last has moved the mark."""
        menu = harness.popup_with_keyboard(host, lambda menu: entry in menu.entries,
                                           "a menu with %r" % entry)
        for _ in range(len(menu.entries)):
            if menu.marked == entry:
                return
            before = menu.marked
            sway.press(key)
            menu = harness.popup_with_keyboard(host, lambda menu: menu.marked != before,
                                               "the menu's mark moved on from %r" % before)
        raise AssertionError("%r never marked in %r" % (entry, menu.entries))

    @staticmethod
    def read_until_sent(host):
        """Reads the host's lines up to the end of a send; gives the number
        of fixed items the toolbar shows then."""
        while True:
            line = host.lines.next()
            if line.startswith("transfer\t") and line.split("\t")[2].startswith("Sent "):
                return int(line.split("\t")[1])

    @staticmethod
    def whole(text, cut):
        """Whether the line shows `text` whole, or cuts only the file's
        name in it."""
        if cut == text:
            return True
        full, shown = SENDING.match(text), SENDING.match(cut)
        return bool(full and shown) and full["figures"] == shown["figures"]

    @staticmethod
    def toolbar(sway):
        """The viewer's content's left and top on the output and the middle
        of "»" from its left, once sway keeps it in place."""
        def look():
            node = sway.window(TITLE)
            rect, content = node["rect"], node["window_rect"]
            x, y = rect["x"] + content["x"], rect["y"] + content["y"]
            row = sway.capture(x, y + BAND // 2, content["width"], 1)
            controls = harness.runs(row, TOOLBAR)
            if len(controls) < 3:
                return None
            scale = row.width / content["width"]
            more = controls[-1]
            return x, y, round((more[0] + more[1]) / 2 / scale)
        return harness.steady(look, 1.0, harness.WAIT_BUDGET, "the viewer in its place")


if __name__ == "__main__":
    harness.main()
