"""Where the keyboard is, as a person sees it, on openbox and on i3 (and
for the menu bar and About's link, on sway): the main window's refresh
button keeps the focus and its mark after Return and through the look it
starts; the list whose selected computer went away shows its mark around
itself, and Down reaches a row once there is one; Connect to address,
opened from a viewer with the keys kept there (View only) and closed by
Escape, gives that viewer the keyboard back; the list's marked row keeps
its mark after Alt+F, Escape, Escape and after Alt+H, About…, Close; and
About's link, reached by Tab, keeps its mark when the person goes to the
main window and comes back (Alt+Tab on openbox; on i3 and sway, where
Alt+Tab is bound to nothing, the window manager is asked to focus each).

(The focus went from the refresh button to the list, with no row and no
mark, and a second Return did nothing; the list with no row showed no mark;
on X11 the keys stayed in the main window after Escape, where sway gave
them back; and the list after the menu bar, and the link after its window
came back, had the keys but no mark.) The host is sign_in_host with its
beacons. With TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept
there."""

import json
import os
import unittest

import computer_list_test
import harness
import main_window_test
import wayland_test
import wayland_tiling_test
from computer_list_test import far, free_udp_port
from main_window_test import ADDRESS_DIALOG, LOOK, MAIN, PASSWORD
from x11_tiling_test import I3Desktop

VIEWER = "Demo \u2014 Tollivane"
VIEW_ONLY_VIEWER = "Demo (view only) \u2014 Tollivane"
ABOUT = "About Tollivane"


class FocusMarks(main_window_test.MainWindowTest):
    """The steps; a subclass names the desktop."""

    NAME = None

    card_top = computer_list_test.ComputerList.card_top
    selected_row = computer_list_test.ComputerList.selected_row
    park_pointer = computer_list_test.ComputerList.park_pointer
    look_status = computer_list_test.ComputerList.look_status
    row_point = computer_list_test.ComputerList.row_point
    others = computer_list_test.ComputerList.others

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.DESKTOP().__enter__()
        # Discovery on a port of its own, as the computer list's test has it.
        cls.desktop.env["TOLLIVANE_DISCOVERY_PORT"] = str(free_udp_port())

    def shot_named(self, what):
        self.desktop.shot("%s-%s" % (self.NAME, what), settle=True)

    def refresh_button(self, main):
        """The refresh button along the heading's middle row, as (left,
        right, y) on the screen: the heading row's last control."""
        x, _, width, _ = self.desktop.geometry(main)
        y = self.card_top(main) - 8 - 14
        row = self.desktop.capture(x, y, width, 1)
        controls = harness.runs(row, row.pixel(2, 0))
        left, right = controls[-1]
        return x + left, x + right, y

    def marked(self, left, y):
        """Whether a control whose left edge is at `left` shows its focus
        mark: a line 2 pixels inside its edge, in its text's colour, where
        its fill shows otherwise."""
        picture = self.desktop.capture(left + 2, y, 4, 1)
        return far(picture.pixel(0, 0), picture.pixel(3, 0))

    def list_marked(self, main):
        """Whether the list shows its mark around itself: a line 2 pixels
        inside the rows' area, dark on its light surface, on the left and the
        right, near its bottom, and nothing else dark across it there."""
        x, y, width, height = self.desktop.geometry(main)
        card = self.desktop.capture(x + 18, y + height - 120, width - 36, 1)
        background = card.pixel(width // 2 - 18, 0)
        marks = [i for i in range(card.width) if far(card.pixel(i, 0), background, 120)]
        return len(marks) == 2 and marks[0] < 8 and marks[1] >= card.width - 8

    def first_row_drawn(self, main):
        """Whether the list's first row shows its texts, looked at inside
        the list's mark (which the rows' own count would take for text)."""
        x, _, width, _ = self.desktop.geometry(main)
        row = self.desktop.capture(x + 30, self.card_top(main) + computer_list_test.HEADER
                                   + computer_list_test.ROW // 2, width - 60, 1)
        surface = row.pixel(0, 0)
        return any(far(row.pixel(i, 0), surface, 200) for i in range(row.width))

    def test_the_focus_shows_where_the_keyboard_is(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "Desk", "captureSystemKeys": False})
        host = self.start_host("Studio", beacons=True)
        app = self.desktop.start([LOOK, "--demo"])
        main = self.window(MAIN)
        viewer = self.window(VIEWER)
        # The demo's viewer comes forward once its picture has sized it;
        # then the main window.
        harness.wait_until(lambda: self.desktop.active_window() == viewer, harness.WAIT_BUDGET,
                           "the viewer active")
        self.desktop.activate(main)
        harness.wait_until(lambda: self.first_row_drawn(main), harness.WAIT_BUDGET,
                           "the computer in the list")
        self.park_pointer(main)

        # Shift+Tab from the list: the refresh button, then Return.
        self.desktop.xdotool("key", "shift+Tab")
        left, _, y = self.refresh_button(main)
        harness.wait_until(lambda: self.marked(left, y), harness.WAIT_BUDGET,
                           "the refresh button marked")
        self.desktop.xdotool("key", "Return")
        harness.wait_until(lambda: self.look_status(main) is not None, harness.WAIT_BUDGET,
                           "Looking…")
        self.assertTrue(self.marked(left, y), "the refresh button lost its mark")
        self.shot_named("refresh-looking")
        # Once the look is over, the button is on and marked still.
        harness.wait_until(lambda: self.look_status(main) is None, harness.WAIT_BUDGET,
                           "the look's end")
        self.assertTrue(self.marked(left, y), "the refresh button lost its mark")
        self.assertFalse(self.list_marked(main))

        # Tab to the list, its row selected and marked; the computer goes.
        self.desktop.xdotool("key", "Tab")
        host.say("quit")
        host.finish(timeout=30)
        # (The mark is all the rows' area shows then, but the text in its
        # middle.)
        harness.wait_until(lambda: self.list_marked(main), harness.WAIT_BUDGET,
                           "the computer gone and the mark around the list")
        self.shot_named("list-without-its-computer")
        # It comes back: Down chooses its row.
        self.start_host("Studio", beacons=True)
        harness.wait_until(lambda: self.first_row_drawn(main), harness.WAIT_BUDGET,
                           "the computer back in the list")
        self.assertIsNone(self.selected_row(main))
        self.desktop.xdotool("key", "Down")
        harness.wait_until(lambda: self.selected_row(main) == 0, harness.WAIT_BUDGET,
                           "Down to choose the row")
        self.assertFalse(self.list_marked(main))

        # Connect to address from the viewer, its keys kept there, and
        # Escape: the viewer has the keyboard again.
        self.desktop.key(viewer, "ctrl+super+v")
        viewer = self.window(VIEW_ONLY_VIEWER)
        harness.wait_until(lambda: self.desktop.active_window() == viewer,
                           harness.WAIT_BUDGET, "the viewer active")
        self.desktop.xdotool("key", "ctrl+shift+k")
        dialog = self.window(ADDRESS_DIALOG)
        harness.wait_until(lambda: self.desktop.active_window() == dialog,
                           harness.WAIT_BUDGET, "the address dialog active")
        self.desktop.xdotool("key", "Escape")
        self.desktop.window_gone(ADDRESS_DIALOG)
        harness.wait_until(lambda: self.desktop.active_window() == viewer,
                           harness.WAIT_BUDGET, "the viewer active again")
        self.shot_named("viewer-after-the-address-dialog")
        # Its keys are its own: Ctrl+Super+V there ends View only.
        self.desktop.xdotool("key", "ctrl+super+v")
        self.window(VIEWER)
        app.process.terminate()
        app.finish()


    def row_picture(self, main):
        """The pixels of the list's first row, its mark included."""
        x, _, width, _ = self.desktop.geometry(main)
        return self.desktop.capture(x + 18, self.card_top(main) + computer_list_test.HEADER,
                                    width - 36, computer_list_test.ROW)

    def window_picture(self, window):
        x, y, width, height = self.desktop.geometry(window)
        return self.desktop.capture(x, y, width, height)

    def menu_shown(self, main, shown):
        # (Help's one entry makes a menu no taller than a tool tip.)
        harness.wait_until(
            lambda: bool(self.others(main, "menu") + self.others(main, "tip")) == shown,
            harness.WAIT_BUDGET, "the menu %s" % ("open" if shown else "closed"))

    def open_menu(self, keys):
        """Opens a menu of the menu bar by its keys; returns once it has the
        keyboard."""
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("key", keys)
        self.desktop.menu_with_keyboard(before)

    def away_and_back(self, window, other):
        """The person goes to the window `other` and back to `window`."""
        self.desktop.activate(other)
        self.desktop.activate(window)

    def test_the_lists_mark_stays_after_the_menu_bar(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "Desk"})
        self.start_host("Studio", beacons=True)
        app = self.desktop.start([LOOK])
        main = self.window(MAIN)
        harness.wait_until(lambda: self.first_row_drawn(main), harness.WAIT_BUDGET,
                           "the computer in the list")
        # A click chooses the row, with no mark; a key marks it (Down, with
        # one row, stays on it).
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 0))
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        unmarked = harness.steady(lambda: self.row_picture(main), 0.5, harness.WAIT_BUDGET,
                                  "the chosen row")
        self.desktop.xdotool("key", "Down")
        harness.wait_until(lambda: self.row_picture(main) != unmarked, harness.WAIT_BUDGET,
                           "the row marked")
        marked = harness.steady(lambda: self.row_picture(main), 0.5, harness.WAIT_BUDGET,
                                "the marked row")
        self.shot_named("row-marked")

        # Alt+F opens File; Escape closes it and leaves the menu bar with
        # the keys, and a second Escape gives them back to the list.
        self.open_menu("alt+f")
        self.shot_named("file-menu")
        self.desktop.xdotool("key", "Escape")
        self.menu_shown(main, False)
        self.shot_named("file-menu-closed")
        self.desktop.xdotool("key", "Escape")
        harness.wait_until(lambda: self.row_picture(main) == marked, harness.WAIT_BUDGET,
                           "the row marked after the menu bar")
        self.shot_named("row-after-the-menu-bar")

        # Help › About…, and its Close (which has the keys).
        self.open_menu("alt+h")
        self.desktop.xdotool("key", "Return")
        about = self.window(ABOUT)
        harness.wait_until(lambda: self.desktop.active_window() == about, harness.WAIT_BUDGET,
                           "About active")
        self.desktop.xdotool("key", "Return")
        self.desktop.window_gone(ABOUT)
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window active")
        harness.wait_until(lambda: self.row_picture(main) == marked, harness.WAIT_BUDGET,
                           "the row marked after About")
        self.shot_named("row-after-about")
        app.process.terminate()
        app.finish()

    def test_abouts_link_keeps_its_mark_when_its_window_comes_back(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "Desk"})
        app = self.desktop.start([LOOK])
        main = self.window(MAIN)
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window active")
        # Help › About…; Tab from Close to the link, then to the main window
        # and back.
        self.open_menu("alt+h")
        self.desktop.xdotool("key", "Return")
        about = self.window(ABOUT)
        harness.wait_until(lambda: self.desktop.active_window() == about, harness.WAIT_BUDGET,
                           "About active")
        close_marked = harness.steady(lambda: self.window_picture(about), 0.5,
                                      harness.WAIT_BUDGET, "About drawn")
        self.desktop.xdotool("key", "Tab")
        harness.wait_until(lambda: self.window_picture(about) != close_marked,
                           harness.WAIT_BUDGET, "the focus moved on from Close")
        link_marked = harness.steady(lambda: self.window_picture(about), 0.5,
                                     harness.WAIT_BUDGET, "About drawn")
        self.shot_named("about-link-marked")
        self.away_and_back(about, main)
        harness.wait_until(lambda: self.desktop.active_window() == about, harness.WAIT_BUDGET,
                           "About active again")
        harness.wait_until(lambda: self.window_picture(about) == link_marked,
                           harness.WAIT_BUDGET, "the link marked after About came back")
        self.shot_named("about-link-after-coming-back")
        self.desktop.xdotool("key", "Escape")
        self.desktop.window_gone(ABOUT)
        app.process.terminate()
        app.finish()

class OnOpenbox(FocusMarks):
    NAME = "openbox"
    DESKTOP = harness.Desktop

    def away_and_back(self, window, other):
        """Alt+Tab to the other window and Alt+Tab back: openbox goes round
        its windows, the last active first."""
        self.desktop.xdotool("key", "alt+Tab")
        harness.wait_until(lambda: self.desktop.active_window() == other, harness.WAIT_BUDGET,
                           "Alt+Tab to the other window")
        self.desktop.xdotool("key", "alt+Tab")


class OnI3(FocusMarks):
    NAME = "i3"
    DESKTOP = I3Desktop


class SwayScreen:
    """What the steps read of the screen, from sway, a window named by its
    title."""

    def __init__(self, sway):
        self.sway = sway

    def geometry(self, title):
        return wayland_tiling_test.content(self.sway.window(title))

    def capture(self, x, y, width, height):
        return self.sway.capture(x, y, width, height)

    def shot(self, name, settle=False):
        self.sway.screenshot(name)


class OnSway(unittest.TestCase):
    """The menu bar's and About's steps natively on Wayland, keys through
    sway's virtual keyboard (evdev codes)."""

    NAME = "sway"
    ALT, TAB, ESCAPE, DOWN = 56, 15, 1, 108
    F, H = 33, 35

    card_top = computer_list_test.ComputerList.card_top
    row_point = computer_list_test.ComputerList.row_point
    shot_named = FocusMarks.shot_named
    first_row_drawn = FocusMarks.first_row_drawn
    row_picture = FocusMarks.row_picture
    window_picture = FocusMarks.window_picture

    @classmethod
    def setUpClass(cls):
        cls.sway = wayland_test.Sway().__enter__()
        cls.desktop = SwayScreen(cls.sway)
        cls.sway.env["TOLLIVANE_DISCOVERY_PORT"] = str(free_udp_port())
        with open(os.path.join(cls.sway.env["TOLLIVANE_CONFIG_DIR"], "settings.json"), "w") as f:
            json.dump({"deviceId": "0123456789abcdef0123456789abcdef",
                       "displayName": "Desk"}, f)

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def below_the_menu_bar(self):
        """Where the File and Help menus open: the window's top left, below
        its menu bar."""
        x, y, _, _ = self.desktop.geometry(MAIN)
        return self.sway.capture(x, y + 30, 160, 40)

    def menu_shown(self, closed, shown):
        # sway tells nothing of a program's popups, and this is the program
        # itself, which reports nothing: what the person sees is what there
        # is. The menus here open by keys, and the key after one reaches it
        # whenever it comes: the program takes the keys in their order.
        harness.wait_until(lambda: (self.below_the_menu_bar() != closed) == shown,
                           harness.WAIT_BUDGET, "the menu %s" % ("open" if shown else "closed"))

    def park_pointer(self):
        x, y, _, _ = self.desktop.geometry(MAIN)
        self.sway.move(x + 8, y + 8)

    def test_the_lists_mark_stays_after_the_menu_bar(self):
        host = self.sway._start(
            os.path.join(os.environ["TOLLIVANE_E2E_HELPERS"], "sign_in_host"),
            ["--name", "Studio", "--password", PASSWORD, "--beacons"], self.sway.env,
            commands=True)
        app = self.sway.start_program([LOOK])
        try:
            self.sway.focused(MAIN)
            harness.wait_until(lambda: self.first_row_drawn(MAIN), harness.WAIT_BUDGET,
                               "the computer in the list")
            self.sway.move(*self.row_point(MAIN, 0))
            self.sway.click()
            self.park_pointer()
            unmarked = harness.steady(lambda: self.row_picture(MAIN), 0.5, harness.WAIT_BUDGET,
                                      "the chosen row")
            self.sway.press(self.DOWN)
            harness.wait_until(lambda: self.row_picture(MAIN) != unmarked, harness.WAIT_BUDGET,
                               "the row marked")
            marked = harness.steady(lambda: self.row_picture(MAIN), 0.5, harness.WAIT_BUDGET,
                                    "the marked row")
            self.shot_named("row-marked")
            closed = self.below_the_menu_bar()

            self.sway.press(self.ALT, self.F)
            self.menu_shown(closed, True)
            self.shot_named("file-menu")
            self.sway.press(self.ESCAPE)
            self.menu_shown(closed, False)
            self.sway.press(self.ESCAPE)
            harness.wait_until(lambda: self.row_picture(MAIN) == marked, harness.WAIT_BUDGET,
                               "the row marked after the menu bar")
            self.shot_named("row-after-the-menu-bar")

            self.sway.press(self.ALT, self.H)
            self.menu_shown(closed, True)
            self.sway.press(wayland_test.RETURN)
            self.sway.focused(ABOUT)
            self.sway.press(wayland_test.RETURN)
            self.sway.window_gone(ABOUT)
            self.sway.focused(MAIN)
            harness.wait_until(lambda: self.row_picture(MAIN) == marked, harness.WAIT_BUDGET,
                               "the row marked after About")
            self.shot_named("row-after-about")
        finally:
            app.process.terminate()
            app.finish()
            host.say("quit")
            host.process.wait(timeout=harness.WAIT_BUDGET)

    def test_abouts_link_keeps_its_mark_when_its_window_comes_back(self):
        app = self.sway.start_program([LOOK])
        try:
            self.sway.focused(MAIN)
            closed = harness.steady(self.below_the_menu_bar, 0.5, harness.WAIT_BUDGET,
                                    "the main window drawn")
            self.sway.press(self.ALT, self.H)
            self.menu_shown(closed, True)
            self.sway.press(wayland_test.RETURN)
            self.sway.focused(ABOUT)
            close_marked = harness.steady(lambda: self.window_picture(ABOUT), 0.5,
                                          harness.WAIT_BUDGET, "About drawn")
            self.sway.press(self.TAB)
            harness.wait_until(lambda: self.window_picture(ABOUT) != close_marked,
                               harness.WAIT_BUDGET, "the focus moved on from Close")
            link_marked = harness.steady(lambda: self.window_picture(ABOUT), 0.5,
                                         harness.WAIT_BUDGET, "About drawn")
            self.shot_named("about-link-marked")
            self.sway.focus(MAIN)
            self.sway.focus(ABOUT)
            harness.wait_until(lambda: self.window_picture(ABOUT) == link_marked,
                               harness.WAIT_BUDGET, "the link marked after About came back")
            self.shot_named("about-link-after-coming-back")
        finally:
            app.process.terminate()
            app.finish()

del FocusMarks

if __name__ == "__main__":
    harness.main()
