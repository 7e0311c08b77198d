"""The About window as a person meets it: its picture in both looks, and the
keys that close it while the program keeps running."""

import harness

LOOKS = {"--light": ((243, 243, 243), (255, 255, 255)),
         "--dark": ((31, 31, 31), (43, 43, 43))}


class About(harness.DesktopTest):

    def test_screenshot_is_as_wide_as_its_content_in_both_looks(self):
        for switch, (background, card) in LOOKS.items():
            with self.subTest(look=switch):
                path = self.desktop.path("about%s.png" % switch)
                result = self.desktop.run(["--about", switch, "--screenshot", path])
                self.assertEqual((result.code, result.out), (0, "screenshot ok %s\n" % path),
                                 result)
                picture = harness.Picture.read_png(path)
                self.assertEqual(picture.width, 500)
                self.assertColour(picture.pixel(3, 3), background, "corner")
                # Inside the change-log card, in its left padding, where no
                # line of the change log reaches, above the button row.
                self.assertColour(picture.pixel(26, picture.height - 80), card, "card")

    def test_escape_and_return_close_it_and_the_program_keeps_running(self):
        app = self.desktop.start(["--about"])
        main = self.desktop.find_window("Tollivane")
        for key in ("Escape", "Return"):
            with self.subTest(key=key):
                about = self.desktop.find_window("About Tollivane")
                self.desktop.key(about, key)
                self.desktop.window_gone("About Tollivane")
                self.assertTrue(app.running())
                # Help > About Tollivane opens it again.
                self.desktop.key(main, "alt+h", "Return")
        self.desktop.find_window("About Tollivane")
        self.desktop.key(main, "ctrl+q")
        result = app.finish()
        self.assertEqual((result.code, result.out), (0, ""), result)


if __name__ == "__main__":
    harness.main()
