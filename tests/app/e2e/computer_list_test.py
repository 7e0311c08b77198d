"""The main window's computer list with computers found on loopback, driven
with real X input: the rows of two hosts announced by their beacons and of a
remembered computer that is off, the row menu of each kind of row and what
its entries do, pinning and renaming kept across a restart, looking again,
the alerts a row or a typed address leads to, and the window from the
keyboard alone.

The hosts are the helper sign_in_host with --beacons; the clipboard is read
through sign_in_host --clipboard on the test's own X display. Rows and menus
are told apart by their pixels and sizes, and what their entries do is read
back from the settings file. TOLLIVANE_E2E_LOOK picks the look and
TOLLIVANE_E2E_SHOTS a folder for pictures, as in main_window_test."""

import re
import socket

import harness
from main_window_test import ADDRESS_DIALOG, NEW_COMPUTER, PASSWORD, VIEWER, MainWindowTest

OWN_ID = "0123456789abcdef0123456789abcdef"
ATTIC_ID = "fedcba9876543210fedcba9876543210"
ODD_NAME = "<img src=x>"
# DeviceList: the header with its line above the rows, and the row height.
HEADER = 27
ROW = 43


def far(a, b, by=60):
    return sum(abs(p - q) for p, q in zip(a, b)) > by


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ComputerList(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Discovery on a port of its own: other tests' programs, run at the
        # same time in the same namespace, listen on the usual one.
        cls.desktop.env["TOLLIVANE_DISCOVERY_PORT"] = str(free_udp_port())

    # The list on screen.

    def card_top(self, main):
        """The screen row of the list card's top edge: the first pixel below
        the header band, in the middle of the window, that is not the
        window's background."""
        def find():
            x, y, width, height = self.desktop.geometry(main)
            column = self.desktop.capture(x + width // 2, y, 1, height)
            background = column.pixel(0, height - 2)

            def first(start, differs, by=60):
                return next((top for top in range(start, height)
                             if far(column.pixel(0, top), background, by) == differs), None)
            band = first(0, True)
            below = None if band is None else first(band, False, 6)
            card = None if below is None else first(below, True, 6)
            return None if card is None else y + card

        # A window that has just been mapped may not be painted yet.
        return harness.wait_until(find, harness.WAIT_BUDGET, "the list card")

    def row_point(self, main, index, column=0.15):
        """A point in row `index`, `column` of the way across."""
        x, _, width, _ = self.desktop.geometry(main)
        return (x + 18 + int((width - 36) * column),
                self.card_top(main) + HEADER + index * ROW + ROW // 2)

    def row_pixels(self, main, index):
        """The pixels of row `index`, inside the mark the list draws around
        itself while it has the keyboard and no row."""
        x, _, width, _ = self.desktop.geometry(main)
        picture = self.desktop.capture(x + 26, self.card_top(main) + HEADER + index * ROW,
                                       width - 52, ROW)
        return picture.rows

    def rows_shown(self, main):
        """How many rows hold text: a row is empty when it is one colour."""
        count = 0
        while count < 8 and len(set(b"".join(self.row_pixels(main, count))[0::3])) > 2:
            count += 1
        return count

    def selected_row(self, main):
        """The index of the row drawn selected (with the pointer parked, so
        that no row is hovered), or None."""
        x, _, width, _ = self.desktop.geometry(main)
        top = self.card_top(main)
        column = self.desktop.capture(x + width - 24, top, 1, HEADER + 8 * ROW)
        surface = column.pixel(0, 4)
        selected = [i for i in range(8)
                    if far(column.pixel(0, HEADER + i * ROW + ROW // 2), surface, 120)]
        return selected[0] if len(selected) == 1 else None

    def wait_rows(self, main, count):
        harness.wait_until(lambda: self.rows_shown(main) == count, harness.WAIT_BUDGET,
                           "%d rows in the list" % count)

    def park_pointer(self, main):
        """The pointer off the list, so that no row is hovered."""
        x, y, _, _ = self.desktop.geometry(main)
        self.desktop.xdotool("mousemove", "--sync", x + 8, y + 8)

    # The row menu.

    def others(self, main, kind):
        """The program's visible windows other than the main window, of one
        kind: "menu" (override-redirect, taller than a line), "tip" (a tool
        tip: override-redirect, one line high) or "alert" (a managed window
        titled "Tollivane")."""
        found = []
        listed = self.desktop._run(["xdotool", "search", "--onlyvisible", "--class", "tollivane"])
        for window in (int(w) for w in listed.split()):
            if window == main:
                continue
            info = self.desktop._run(["xwininfo", "-id", str(window)])
            measured = re.search(r"Height:\s+(\d+)", info)
            if measured is None:
                continue  # closed since it was listed: a menu just let go, say
            override = "Override Redirect State: yes" in info
            height = int(measured.group(1))
            if ((kind == "menu" and override and height > 40) or
                    (kind == "tip" and override and height <= 40) or
                    (kind == "alert" and not override and '"Tollivane"' in info)):
                found.append(window)
        return found

    def open_menu(self, main, index):
        """Opens the menu of row `index`; returns its height once it has the
        keyboard (Qt gives a menu its size before it maps). Each opening
        clicks a point of the row other than the last one's: a right click
        at the same place within the double-click time of the one before is
        a double click, which opens no menu (the fixed wait for the menu's
        height used to outlast that time)."""
        self.menu_column = 0.3 if getattr(self, "menu_column", 0.15) == 0.15 else 0.15
        self.desktop.xdotool("mousemove", "--sync",
                             *self.row_point(main, index, self.menu_column))
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("click", "3")
        return self.desktop.geometry(self.desktop.menu_with_keyboard(before))[3]

    def choose(self, *keys):
        """Picks an entry of the open menu by keys: with nothing marked, Down
        marks the first entry and Up the last."""
        self.desktop.xdotool("key", *keys)

    def menu_closed(self, main):
        harness.wait_until(lambda: not self.others(main, "menu"), harness.WAIT_BUDGET,
                           "the menu to close")

    # Files and the clipboard.

    def settled(self, what, condition):
        """Waits for the settings file (saved in the background) to satisfy
        `condition`."""
        def check():
            try:
                return condition(self.settings())
            except (OSError, ValueError):
                return False
        harness.wait_until(check, harness.WAIT_BUDGET, what)

    def clipboard(self):
        reader = self.desktop.start_helper("sign_in_host", ["--clipboard"])
        reader.process.wait(timeout=harness.WAIT_BUDGET)
        return "\n".join(reader.lines.rest())

    # The look status beside the refresh button.

    def look_status(self, main):
        """The left edge of the text beside the refresh button, or None when
        there is none. The text ends at the button, so a longer text starts
        further left."""
        x, _, width, _ = self.desktop.geometry(main)
        top = self.card_top(main)
        left, right = x + width // 2, x + width - 60
        picture = self.desktop.capture(left, top - 34, right - left, 26)
        background = picture.pixel(0, 0)
        columns = [c for c in range(picture.width)
                   if any(far(picture.pixel(c, r), background) for r in range(picture.height))]
        return left + columns[0] if columns else None

    def test_rows_menus_and_what_is_kept(self):
        # A remembered computer that is off (its address is not on this
        # network), beside the two that announce themselves.
        self.desktop.write_settings({
            "deviceId": OWN_ID, "displayName": "Desk",
            "knownHosts": [{"id": ATTIC_ID, "name": "Attic", "hw": "00:11:22:33:44:55",
                            "address": "192.168.1.30", "broadcast": "192.168.1.255"}]})
        studio = self.start_host("Studio", beacons=True)
        self.start_host(ODD_NAME, beacons=True)
        app, main = self.start_app()
        # In name order: "<img src=x>", "Attic", "Studio"; the first list
        # that had rows (Attic alone) selected its first row.
        self.wait_rows(main, 3)
        self.park_pointer(main)
        self.shot(main, "list-offline-selected")

        # An online row: Connect, Rename…, Pin to top, Copy address.
        online = self.open_menu(main, 2)
        self.shot(main, "row-menu-online")
        self.choose("Up", "Return")
        self.menu_closed(main)
        harness.wait_until(lambda: self.clipboard() == "127.0.0.1", harness.WAIT_BUDGET,
                           "the bare address on the clipboard")

        # The offline row: Wake up, Rename…, Pin to top, Forget; once woken,
        # Stop waiting too, until it is chosen.
        self.assertEqual(self.open_menu(main, 1), online)
        self.choose("Down", "Return")
        self.menu_closed(main)
        waking = self.open_menu(main, 1)
        self.assertGreater(waking, online)
        self.shot(main, "row-menu-waking")
        self.choose("Down", "Down", "Return")
        self.menu_closed(main)
        self.assertEqual(self.open_menu(main, 1), online)
        self.choose("Escape")
        self.menu_closed(main)

        # Pin to top moves Studio first and is kept.
        self.open_menu(main, 2)
        self.choose("Down", "Down", "Down", "Return")
        self.settled("the pin in the settings file",
                     lambda s: s.get("favourites") == [studio.id])

        # F2 on the first row, now Studio, renames it; the name is kept.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 0))
        self.desktop.xdotool("click", "1")
        self.desktop.key(main, "F2")
        dialog = self.window("Rename computer")
        self.shot(dialog, "rename-dialog")
        self.type_into(dialog, "Den")
        self.desktop.key(dialog, "Return")
        self.desktop.window_gone("Rename computer")
        self.settled("the new name in the settings file",
                     lambda s: s.get("peerNames") == {studio.id: "Den"})

        # Rename… in the menu opens the same dialog; Cancel keeps the name.
        self.open_menu(main, 1)
        self.choose("Down", "Down", "Return")
        dialog = self.window("Rename computer")
        self.desktop.key(dialog, "Escape")
        self.desktop.window_gone("Rename computer")

        # Pinned and selected, hovered, and offline rows together.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 1, 0.6))
        self.shot(main, "list-pinned-selected-hovered")

        # The first row as it looks unselected and without the pointer: the
        # same after a restart on the same settings.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 2))
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        pinned = self.row_pixels(main, 0)
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)

        app, main = self.start_app()
        self.wait_rows(main, 3)
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 2))
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        harness.wait_until(lambda: self.row_pixels(main, 0) == pinned, harness.WAIT_BUDGET,
                           "the pinned row, renamed, on top after the restart")
        self.shot(main, "list-restarted")

        # Forget takes the offline row off the list and out of the file.
        self.open_menu(main, 2)
        self.choose("Up", "Return")
        self.settled("the computer forgotten", lambda s: s.get("knownHosts") == [])
        self.wait_rows(main, 2)
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)

    def test_looking_again_alerts_and_a_typed_address(self):
        self.desktop.write_settings({"deviceId": OWN_ID, "displayName": "Desk"})
        studio = self.start_host("Studio", beacons=True)
        odd = self.start_host(ODD_NAME, beacons=True)
        app, main = self.start_app()
        self.wait_rows(main, 2)

        # Looking again: "Looking…", then a longer "Found 2 computers", then
        # nothing.
        self.park_pointer(main)
        self.assertIsNone(self.look_status(main))
        x, _, width, _ = self.desktop.geometry(main)
        self.desktop.xdotool("mousemove", "--sync", x + width - 32, self.card_top(main) - 22)
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        looking = harness.wait_until(lambda: self.look_status(main), harness.WAIT_BUDGET,
                                     "the look status")
        self.shot(main, "looking")
        found = harness.wait_until(
            lambda: (lambda left: left is not None and left < looking and left)(
                self.look_status(main)),
            harness.WAIT_BUDGET, "the count of computers found")
        self.shot(main, "found")
        harness.wait_until(lambda: self.look_status(main) is None, harness.WAIT_BUDGET,
                           "the look status to go")
        self.assertLess(found, looking)

        # Connect from the odd row's menu (first in name order): the
        # new-computer alert, which names it as it is, as the status line
        # does (the picture shows both). No opens nothing.
        self.open_menu(main, 0)
        self.choose("Down", "Return")
        alert = self.window(NEW_COMPUTER)
        self.shot(main, "new-computer-alert-odd-name")
        self.desktop.key(alert, "Escape")
        self.desktop.window_gone(NEW_COMPUTER)
        # (That nothing came of it on the odd host is checked at the end.)

        # The keys and a double click: a click selects, the menu key opens
        # the selected row's menu (not the first row's), the arrows move the
        # selection, Return and a double click connect to the row.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 1))
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        harness.wait_until(lambda: self.selected_row(main) == 1, harness.WAIT_BUDGET,
                           "the clicked row selected")
        before = set(self.desktop.windows_of_program())
        self.desktop.key(main, "Menu")
        self.desktop.menu_with_keyboard(before)
        self.choose("Down", "Down", "Down", "Return")
        self.settled("the selected row pinned", lambda s: s.get("favourites") == [studio.id])
        # Studio, pinned, is now first and still selected.
        harness.wait_until(lambda: self.selected_row(main) == 0, harness.WAIT_BUDGET,
                           "the pinned row first")
        self.desktop.key(main, "Down")
        harness.wait_until(lambda: self.selected_row(main) == 1, harness.WAIT_BUDGET,
                           "the selection moved down")
        self.desktop.key(main, "Return")
        self.desktop.key(self.window(NEW_COMPUTER), "Escape")
        self.desktop.window_gone(NEW_COMPUTER)
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 0))
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.desktop.key(self.window(NEW_COMPUTER), "Escape")
        self.desktop.window_gone(NEW_COMPUTER)
        self.park_pointer(main)
        harness.wait_until(lambda: self.selected_row(main) == 0, harness.WAIT_BUDGET,
                           "the double-clicked row selected")
        # (Nor of these on the odd host: checked at the end.)

        # Resting on a cell shows its whole text as a tool tip.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 1, 0.08))
        harness.wait_until(lambda: self.others(main, "tip"), harness.WAIT_BUDGET,
                           "the cell's tool tip")
        self.shot(main, "cell-tool-tip")
        self.park_pointer(main)

        # A typed address where nothing listens: a message alert with OK.
        dialog = self.connect_to_address(main, 1)
        self.desktop.key(dialog, "Return")
        alert = harness.wait_until(lambda: self.others(main, "alert"), harness.WAIT_BUDGET,
                                   "the message alert")[0]
        self.shot(alert, "message-alert")
        self.desktop.key(alert, "Return")
        harness.wait_until(lambda: not self.others(main, "alert"), harness.WAIT_BUDGET,
                           "the alert to close")

        # An address that works is kept: every row at that address then ends
        # its menu with a separator and Remove, which takes it off again.
        online = self.open_menu(main, 1)
        self.choose("Escape")
        self.menu_closed(main)
        viewer = self.sign_in(main, studio)
        self.desktop.close(viewer)
        self.desktop.window_gone(VIEWER)
        self.settled("the address kept",
                     lambda s: s.get("manualHosts") == ["127.0.0.1:%d" % studio.port])
        def taller():
            if self.open_menu(main, 1) > online:
                return True
            self.choose("Escape")
            self.menu_closed(main)
            return False
        # The rows learn of the address once it is resolved.
        harness.wait_until(taller, harness.WAIT_BUDGET, "Remove in the menu")
        self.shot(main, "row-menu-manual")
        self.choose("Up", "Return")
        self.settled("the address removed", lambda s: s.get("manualHosts") == [])
        self.assertEqual(self.open_menu(main, 1), online)
        self.choose("Escape")
        self.menu_closed(main)

        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)
        # None of the Escapes on a new-computer alert signed in to the odd
        # host: whatever the program or the host would have done of one
        # comes before their ends.
        odd.say("quit")
        said = odd.lines.rest()
        odd.finish()
        self.assertEqual(said, [])

    def test_the_window_by_keyboard_alone(self):
        # The list has the focus when the window opens, its current row
        # marked, so Return connects; Tab reaches the buttons, and Return and
        # Enter press the one with the focus. After a sign-in from Connect,
        # the focus is on Connect again when the window comes back.
        self.desktop.write_settings({"deviceId": OWN_ID, "displayName": "Desk"})
        studio = self.start_host("Studio", beacons=True)
        app, main = self.start_app()
        self.wait_rows(main, 1)
        self.park_pointer(main)
        harness.wait_until(lambda: self.selected_row(main) == 0, harness.WAIT_BUDGET,
                           "the first row selected")
        self.shot(main, "keyboard-start")
        marked = self.row_pixels(main, 0)

        def answered_by_escape(title):
            self.desktop.key(self.window(title), "Escape")
            self.desktop.window_gone(title)

        self.desktop.key(main, "Return")
        answered_by_escape(NEW_COMPUTER)
        # From the list, Tab goes to Connect.
        self.desktop.key(main, "Tab")
        self.shot(main, "keyboard-connect")
        for key in ("Return", "KP_Enter"):
            self.desktop.key(main, key)
            answered_by_escape(NEW_COMPUTER)
        self.desktop.key(main, "Tab")
        self.shot(main, "keyboard-address")
        for key in ("Return", "KP_Enter"):
            self.desktop.key(main, key)
            answered_by_escape(ADDRESS_DIALOG)

        # Signing in from Connect; the viewer opens and is closed.
        self.desktop.key(main, "shift+Tab", "Return")
        self.desktop.key(self.window(NEW_COMPUTER), "Return")
        asked = self.window("Connect to Studio")
        self.type_into(asked, PASSWORD)
        self.desktop.key(asked, "Return")
        self.assertEqual(studio.lines.next(timeout=60), "signed in")
        viewer = self.new_viewer()
        self.desktop.close(viewer)
        self.desktop.window_gone(VIEWER)
        self.assertEqual(studio.lines.next(timeout=60), "ended")
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window to have the keyboard again")
        self.shot(main, "keyboard-back")
        # Return presses Connect again (the computer is remembered now).
        self.desktop.key(main, "Return")
        self.assertEqual(studio.lines.next(timeout=60), "signed in")
        self.desktop.close(self.new_viewer())
        self.desktop.window_gone(VIEWER)
        self.assertIsNone(self.visible(ADDRESS_DIALOG))

        # The mark on the row was the keyboard's: a click takes it away.
        self.desktop.xdotool("mousemove", "--sync", *self.row_point(main, 0))
        self.desktop.xdotool("click", "1")
        self.park_pointer(main)
        harness.wait_until(lambda: self.selected_row(main) == 0, harness.WAIT_BUDGET,
                           "the clicked row selected")
        self.assertNotEqual(self.row_pixels(main, 0), marked)
        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)


if __name__ == "__main__":
    harness.main()
