"""Where the keyboard is, as a person sees it, on openbox and on i3: the
main window's refresh button keeps the focus and its mark after Return and
through the look it starts; the list whose selected computer went away
shows its mark around itself, and Down reaches a row once there is one; and
Connect to address, opened from a viewer with the keys kept there (View
only) and closed by Escape, gives that viewer the keyboard back.

(The focus went from the refresh button to the list, with no row and no
mark, and a second Return did nothing; the list with no row showed no mark;
and on X11 the keys stayed in the main window after Escape, where sway gave
them back.) The host is sign_in_host with its beacons. With
TOLLIVANE_E2E_SHOTS set to a folder, the screens are kept there."""

import computer_list_test
import harness
import main_window_test
from computer_list_test import far, free_udp_port
from main_window_test import ADDRESS_DIALOG, LOOK, MAIN
from x11_tiling_test import I3Desktop

VIEWER = "Demo \u2014 Tollivane"
VIEW_ONLY_VIEWER = "Demo (view only) \u2014 Tollivane"


class FocusMarks(main_window_test.MainWindowTest):
    """The steps; a subclass names the desktop."""

    NAME = None

    card_top = computer_list_test.ComputerList.card_top
    selected_row = computer_list_test.ComputerList.selected_row
    park_pointer = computer_list_test.ComputerList.park_pointer
    look_status = computer_list_test.ComputerList.look_status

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
        self.desktop.xdotool("windowactivate", "--sync", main)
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


class OnOpenbox(FocusMarks):
    NAME = "openbox"
    DESKTOP = harness.Desktop


class OnI3(FocusMarks):
    NAME = "i3"
    DESKTOP = I3Desktop


del FocusMarks

if __name__ == "__main__":
    harness.main()
