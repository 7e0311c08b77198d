"""The viewer's Display and Quality pickers from the keyboard alone, with
View only on, as a person uses them: Tab to the picker, Return opens its
list, Down and Return choose. The choice reaches the host once and the list
stays closed; a further Return opens it again and sends nothing. On openbox
(X11) and natively on a headless sway (Wayland), with the demo's host
listing two displays (demo_input_host --two-displays), which prints each
display and quality it is asked for.

(On sway the list opened again at once after the Return that chose, the old
choice marked, and the next Return sent the old choice back: the press that
chose in the list reached the picker once the list had gone.) With
TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept there."""

import unittest

import harness
import wayland_test
from harness import BAND

TITLE = "Demo \u2014 Tollivane"
VIEW_ONLY_TITLE = "Demo (view only) \u2014 Tollivane"
HELPER = "demo_input_host"
# Key codes (evdev) of a PC keyboard, for sway's virtual keyboard.
ESCAPE, TAB, RETURN, CTRL, V, DOWN, SUPER = 1, 15, 28, 29, 47, 108, 125
# What a host that prints them receives for the pickers' choices.
CHOICES = ("select", "quality")


class PickerSteps:
    """The steps, the same on each desktop; a subclass says how keys go in
    and how the list is seen."""

    def open_viewer(self):
        """Starts the demo with the host of two displays; waits until the
        viewer shows the picture and lists the displays."""
        raise NotImplementedError

    def press(self, *keys):
        """Presses keys, each named as in the subclass's KEYS."""
        raise NotImplementedError

    def titled(self, title):
        """Waits until the viewer's title is `title`."""
        raise NotImplementedError

    def view_only(self, on):
        """Turns View only on or off by its shortcut, and waits until the
        viewer's title says so: a key that comes before goes to the host."""
        self.press("view only")
        self.titled(VIEW_ONLY_TITLE if on else TITLE)

    def shot(self, name):
        raise NotImplementedError

    def host_line(self, wanted):
        """The host's next line that starts with one of `wanted`."""
        while True:
            line = self.host.lines.next()
            if line.startswith(wanted):
                return line

    def wait_list(self, shown, what):
        """Waits until the picker's list is open and has the keyboard, or
        has closed, as the host reports it: keys pressed once the list's
        first pixels showed may come before it has the keyboard."""
        if shown:
            harness.popup_with_keyboard(self.host, lambda popup: True, what)
        else:
            harness.no_popup(self.host, what)

    def test_a_return_that_chooses_leaves_the_list_closed(self):
        self.open_viewer()
        self.view_only(True)
        self.host.lines.said()
        # Tab from the picture: the Display picker first, then Quality.
        for picker, tabs in (("Display", 1), ("Quality", 2)):
            with self.subTest(picker=picker):
                self.press(*["tab"] * tabs)
                self.press("return")
                self.wait_list(True, "the %s list opened by Return" % picker)
                self.shot("picker-%s-open" % picker.lower())
                self.press("down", "return")
                chosen = self.host_line(CHOICES)
                self.wait_list(False, "the %s list closed by the Return that chose" % picker)
                self.shot("picker-%s-chosen" % picker.lower())
                # The list opens again, on the next Return, and Escape
                # closes it: the Return chose nothing. (On sway the list was
                # open still, and this Return sent the old choice back.)
                self.press("return")
                self.wait_list(True, "the %s list opened by a further Return" % picker)
                self.press("escape")
                self.wait_list(False, "the %s list closed by Escape" % picker)
                # The host's lines up to a Shift typed once the keys go to it
                # again: whatever the viewer sent before, in order.
                self.view_only(False)
                later = [line for line in harness.records_before_shift(self.desktop, self.host)
                         if line.startswith(CHOICES)]
                self.assertEqual(later, [], "sent after %r" % chosen)
                self.view_only(True)
        self.host.process.terminate()
        self.host.process.wait(timeout=harness.WAIT_BUDGET)


class OnOpenbox(PickerSteps, harness.DesktopTest):

    KEYS = {"view only": "ctrl+super+v", "tab": "Tab", "return": "Return", "down": "Down",
            "escape": "Escape"}

    def open_viewer(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        self.host = self.desktop.start_helper(HELPER, ["--demo", "--two-displays",
                                                       "--report-popup"])
        self.addCleanup(lambda: self.host.running() and self.host.process.kill())
        self.assertEqual(self.host.lines.next(), "open")
        self.window = self.desktop.find_window(TITLE)
        self.host_line(("displays",))
        harness.wait_until(lambda: self.desktop.geometry(self.window)[3] == 360 + BAND,
                           harness.WAIT_BUDGET, "the window sized to the picture")
        self.desktop.activate(self.window)

    def press(self, *keys):
        self.desktop.xdotool("key", *[self.KEYS[k] for k in keys])

    def titled(self, title):
        self.desktop.find_window(title)

    def shot(self, name):
        self.desktop.shot("openbox-" + name)


class OnSway(PickerSteps, unittest.TestCase):

    KEYS = {"view only": (CTRL, SUPER, V), "tab": (TAB,), "return": (RETURN,), "down": (DOWN,),
            "escape": (ESCAPE,)}

    @classmethod
    def setUpClass(cls):
        cls.desktop = wayland_test.Sway().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def open_viewer(self):
        sway = self.desktop
        with open(sway.env["TOLLIVANE_CONFIG_DIR"] + "/settings.json", "w") as f:
            f.write('{"deviceId": "0123456789abcdef0123456789abcdef", "displayName": "E2E",'
                    ' "captureSystemKeys": false}')
        self.host = sway.start_helper(HELPER, ["--demo", "--two-displays", "--report-popup"])
        self.addCleanup(lambda: self.host.running() and self.host.process.kill())
        self.assertEqual(self.host.lines.next(), "open")
        self.host_line(("displays",))
        sway.focused(TITLE)

    def press(self, *keys):
        for key in keys:
            self.desktop.press(*self.KEYS[key])

    def titled(self, title):
        self.desktop.window(title)

    def shot(self, name):
        self.desktop.screenshot("sway-" + name)


if __name__ == "__main__":
    harness.main()
