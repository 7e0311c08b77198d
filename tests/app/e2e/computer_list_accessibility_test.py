"""The main window's computer list as assistive tools read it, over the
desktop's accessibility bus (AT-SPI): a table with a column header per
column and one row per computer, whose cells hold the row's texts, with the
selection the program shows, and one that a tool can move.

The test starts its own session bus and accessibility bus beside the X
server, and reads them with the AT-SPI client library through
GObject introspection (python3-gi, gir1.2-atspi-2.0)."""

import os
import subprocess

import harness
from computer_list_test import ATTIC_ID, OWN_ID, free_udp_port
from main_window_test import MainWindowTest

TITLES = ["Computer", "Address", "User", "Access"]


class ComputerListAccessibility(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        desktop = cls.desktop
        desktop.env["TOLLIVANE_DISCOVERY_PORT"] = str(free_udp_port())
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=desktop.env, text=True, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL,
                               preexec_fn=harness._end_with_this_process)
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # Qt answers on the accessibility bus only when asked to, or when a
        # screen reader says it runs.
        desktop.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=desktop.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL,
                                    preexec_fn=harness._end_with_this_process)
        cls.buses = [launcher, bus]
        # The client library finds the buses through this process's own
        # environment, on first use.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = desktop.display
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        cls.atspi = Atspi

    @classmethod
    def tearDownClass(cls):
        for process in cls.buses:
            process.terminate()
            process.wait(timeout=harness.WAIT_BUDGET)
        super().tearDownClass()

    def table(self):
        """The program's table of computers, or None while it is not there."""
        Atspi = self.atspi
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "Tollivane":
                # Qt names its tables of rows "tree"s; what matters is that
                # the element answers as a table.
                found = self.find(app, lambda node: node.get_role() in (
                    Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.TREE) and
                    node.get_table_iface() is not None)
                if found is not None:
                    return found
        return None

    def find(self, node, accept, depth=0):
        if accept(node):
            return node
        if depth > 12:
            return None
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = child is not None and self.find(child, accept, depth + 1)
            if found:
                return found
        return None

    def rows(self, table):
        """The texts of every cell, row by row, as the table gives them."""
        Table = self.atspi.Table
        return [[Table.get_accessible_at(table, row, column).get_name()
                 for column in range(Table.get_n_columns(table))]
                for row in range(Table.get_n_rows(table))]

    def test_the_list_reads_as_rows_with_cells(self):
        Atspi = self.atspi
        Table = Atspi.Table
        # A remembered computer that is off, pinned, beside one that
        # announces itself.
        self.desktop.write_settings({
            "deviceId": OWN_ID, "displayName": "Desk", "favourites": [ATTIC_ID],
            "knownHosts": [{"id": ATTIC_ID, "name": "Attic", "hw": "00:11:22:33:44:55",
                            "address": "192.168.1.30", "broadcast": "192.168.1.255"}]})
        self.start_host("Studio", beacons=True)
        app, main = self.start_app()
        table = harness.wait_until(self.table, harness.WAIT_BUDGET, "the table of computers")
        rows = harness.wait_for(lambda: self.rows(table), lambda rows: len(rows) == 2,
                                harness.WAIT_BUDGET, "two rows")

        self.assertEqual([Table.get_column_header(table, c).get_name() for c in range(4)],
                         TITLES)
        attic, studio = rows
        self.assertEqual(attic, ["Attic", "192.168.1.30", "", "Off or asleep"])
        self.assertEqual([studio[0], studio[1], studio[3]], ["Studio", "127.0.0.1", "Password"])
        self.assertEqual(Table.get_accessible_at(table, 0, 0).get_description(), "pinned")
        self.assertEqual(Table.get_accessible_at(table, 1, 0).get_description(), "")

        # The first row, selected by itself, is the selected one; a tool that
        # selects the other row moves the program's selection there.
        def selected(row):
            return Table.get_accessible_at(table, row, 3).get_state_set().contains(
                Atspi.StateType.SELECTED)
        harness.wait_until(lambda: selected(0) and not selected(1), harness.WAIT_BUDGET,
                           "the first row selected")
        self.assertTrue(Table.add_row_selection(table, 1))
        harness.wait_until(lambda: selected(1) and not selected(0), harness.WAIT_BUDGET,
                           "the second row selected")
        self.shot(main, "list-selected-by-a-tool")

        self.desktop.key(main, "ctrl+q")
        self.assertEqual(app.finish().code, 0)


if __name__ == "__main__":
    harness.main()
