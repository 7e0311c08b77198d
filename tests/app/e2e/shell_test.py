"""The program's shell as a person and a script meet it: the test modes, the
two looks, the main window on screen, the menus and quitting."""

import os

import harness

LIGHT_BACKGROUND = (243, 243, 243)
DARK_BACKGROUND = (31, 31, 31)
# The main window's header band, the first thing under its menu bar.
HEADER_BAND = (0x12, 0x5C, 0xCD)


def menu_bar_height(picture):
    """The rows above the header band: the menu bar, which on this desktop
    is part of the window, above the content the window's sizes are of."""
    return next(y for y in range(picture.height)
                if all(abs(a - b) <= 1 for a, b in zip(picture.pixel(5, y), HEADER_BAND)))


class TestModes(harness.DesktopTest):

    def test_smoke_prints_ok_and_exits(self):
        # The program's own 2 s and 3 s limits are tested on a manual clock.
        # Here the program must end by itself within the budget a loaded
        # machine needs to start and stop it, not before the main window has
        # been up for its 2 s, and with the outcome a script reads.
        result = self.desktop.run(["--smoke"], timeout=harness.WAIT_BUDGET)
        self.assertEqual((result.code, result.out), (0, "smoke ok\n"), result)
        self.assertGreaterEqual(result.seconds, 2.0, result)

    def test_screenshot_pictures_the_main_window_in_the_chosen_look(self):
        cases = [([], LIGHT_BACKGROUND), (["--light"], LIGHT_BACKGROUND),
                 (["--dark"], DARK_BACKGROUND), (["--dark", "--light"], LIGHT_BACKGROUND),
                 (["--light", "--dark"], LIGHT_BACKGROUND)]
        for switches, background in cases:
            with self.subTest(switches=switches):
                path = self.desktop.path("main%s.png" % "".join(switches))
                result = self.desktop.run(switches + ["--screenshot", path, "--smoke"])
                self.assertEqual((result.code, result.out), (0, "screenshot ok %s\n" % path), result)
                picture = harness.Picture.read_png(path)
                bar = menu_bar_height(picture)
                self.assertGreater(bar, 10)
                self.assertEqual((picture.width, picture.height - bar), (680, 580))
                for x, y in ((picture.width - 5, picture.height - 5), (5, picture.height // 2)):
                    self.assertColour(picture.pixel(x, y), background, "pixel %d,%d" % (x, y))

    def test_about_screenshot_pictures_the_about_window(self):
        path = self.desktop.path("about.png")
        result = self.desktop.run(["--about", "--screenshot", path])
        self.assertEqual((result.code, result.out), (0, "screenshot ok %s\n" % path), result)
        picture = harness.Picture.read_png(path)
        self.assertLess(picture.width, 680)
        self.assertColour(picture.pixel(2, 2), LIGHT_BACKGROUND, "corner")

    def test_screenshot_into_a_missing_folder_fails(self):
        result = self.desktop.run(["--screenshot", self.desktop.path("missing/x.png")])
        self.assertEqual((result.code, result.out), (1, "screenshot failed\n"), result)
        self.assertFalse(os.path.exists(self.desktop.path("missing")))


class Windows(harness.DesktopTest):

    def test_main_window_opens_at_its_size_and_closing_it_quits(self):
        app = self.desktop.start([])
        main = self.desktop.find_window("Tollivane")
        x, y, width, height = self.desktop.geometry(main)
        bar = harness.wait_for(
            lambda: self.desktop.capture(x, y, width, height),
            lambda picture: any(picture.pixel(5, row) == HEADER_BAND for row in range(60)),
            harness.WAIT_BUDGET, "the header band drawn")
        bar = menu_bar_height(bar)
        self.assertEqual((width, height - bar), (680, 580))
        self.assertEqual(self.desktop.minimum_size(main), (144, 144 + bar))
        # Mapped is not yet painted: wait for the window's first paint.
        harness.wait_for(
            lambda: self.desktop.capture(x + width - 5, y + height - 5, 1, 1).pixel(0, 0),
            lambda p: all(abs(a - b) <= 1 for a, b in zip(p, LIGHT_BACKGROUND)),
            harness.WAIT_BUDGET, "the window's corner on screen in the background colour")
        self.desktop.capture().write_png(self.desktop.path("screen.png"))

        # Help > About Tollivane from the keyboard. The menu's shortcuts work
        # from the About window too: Connect to Address brings the main window
        # forward with its address dialog; Escape takes the dialog away.
        # Closing the About window leaves the program running.
        self.desktop.key(main, "alt+h", "Return")
        about = self.desktop.find_window("About Tollivane")
        self.desktop.key(about, "ctrl+shift+k")
        dialog = self.desktop.find_window("Connect to address")
        self.desktop.key(dialog, "Escape")
        self.desktop.window_gone("Connect to address")
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window to come forward")
        self.desktop.key(about, "alt+F4")
        self.desktop.window_gone("About Tollivane")
        self.assertTrue(app.running())

        self.desktop.key(main, "alt+F4")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)

    def test_quit_shortcut_ends_the_program_quietly(self):
        app = self.desktop.start(["--dark"])
        main = self.desktop.find_window("Tollivane")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)


if __name__ == "__main__":
    harness.main()
