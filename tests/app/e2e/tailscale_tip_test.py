"""The main window with the Tailscale tip, as a person comes to it: this
computer is on Tailscale, a computer heard over Tailscale goes silent while
Tailscale still says it is online, and after 30 s the tip shows under the
list. At the size the window opens at, 680 x 601 at scale 1 and 1020 x 707
pixels on a 1366 x 768 screen at scale 1.5, the row of buttons and the tip
stay in sight without scrolling: the buttons at the window's bottom, the
tip's lines between them and the list. (The tip asked for a line per
letter: the page grew to about 1650 pixels, all of it the list's, and the
buttons and the tip were out of sight until the person scrolled.)

The test runs in a network namespace of its own, inside the suite's private
one, with a veth pair whose ends both stay in it: "tailscale0" holds this
computer's Tailscale address (the program looks for one on an interface of
that name) and the other end the silent computer's, from which the test
sends the computer's beacons to the program until the list shows it. The "tailscale" command the program finds first on its PATH is a
script of the test's that prints a status with that computer online.
Nothing leaves the namespace. With TOLLIVANE_E2E_SHOTS set to a folder, the
screens are kept there."""

import json
import os
import socket
import stat
import subprocess
import threading

import harness
from connect_cancel_test import own_network_namespace
from main_window_test import MAIN
from main_window_tiling_test import BACKGROUND, MARGIN, button_lines

OWN = "100.64.0.1"
SILENT = "100.64.0.7"
DISCOVERY_PORT = 47810
SILENT_ID = "0123456789abcdef0123456789abcdef"
# The card's surface, and the colour of an enabled accented button.
SURFACE = (255, 255, 255)
ACCENT = (0, 120, 212)
# How long after the computer goes silent the tip may take to show: the
# program forgets a computer not heard for 7 s, shows the tip after 30 s of
# silence and looks every 5 s; the rest is for a loaded machine.
TIP_WAIT = 120


def add_tailscale_link():
    """This computer on Tailscale, and the silent computer's address."""
    for command in (["link", "add", "tailscale0", "type", "veth", "peer", "name", "tspeer0"],
                    ["address", "add", OWN + "/32", "dev", "tailscale0"],
                    ["address", "add", SILENT + "/32", "dev", "tspeer0"],
                    ["link", "set", "tspeer0", "up"],
                    ["link", "set", "tailscale0", "up"]):
        subprocess.run(["ip"] + command, check=True, capture_output=True)


def fake_tailscale(folder):
    """A folder holding a "tailscale" command whose status says the silent
    computer is online."""
    bin_folder = os.path.join(folder, "tailscale-bin")
    os.makedirs(bin_folder, exist_ok=True)
    status = os.path.join(folder, "tailscale-status.json")
    with open(status, "w") as f:
        json.dump({"BackendState": "Running", "Self": {"ID": "self"},
                   "Peer": {"nodekey:silent": {"ID": "silent", "Online": True,
                                               "TailscaleIPs": [SILENT], "HostName": "box",
                                               "DNSName": "box.example.ts.net."}}}, f)
    command = os.path.join(bin_folder, "tailscale")
    with open(command, "w") as f:
        f.write("#!/bin/sh\nexec cat '%s'\n" % status)
    os.chmod(command, stat.S_IRWXU)
    return bin_folder


class Beacons:
    """The silent computer's answer beacons, from its Tailscale address to
    the program's discovery port on this computer's (the program takes a
    beacon from a Tailscale address only there), every half second until
    stop()."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((SILENT, 0))
        self.beacon = json.dumps(
            {"M": "Tollivane", "V": 2, "T": "b", "Id": SILENT_ID, "Name": "Box", "User": "ann",
             "Port": 47811, "Inc": True, "Pw": True, "Ask": False},
            separators=(",", ":")).encode()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            self.socket.sendto(self.beacon, (OWN, DISCOVERY_PORT))
            self.stopped.wait(0.5)

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.socket.close()


class TipInSight(harness.DesktopTest):
    """A desktop of SCREEN pixels at SCALE; subclasses name them."""

    SCREEN = None
    SCALE = None

    @classmethod
    def setUpClass(cls):
        own_network_namespace()
        cls.desktop = harness.Desktop(*cls.SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = str(cls.SCALE)
        add_tailscale_link()
        bin_folder = fake_tailscale(cls.desktop.folder)
        cls.desktop.env["PATH"] = bin_folder + os.pathsep + cls.desktop.env["PATH"]

    def look(self, main):
        """A picture of the main window's content where it is now."""
        return self.desktop.capture(*self.desktop.geometry(main))

    def listed(self, main):
        """Whether the list shows a computer: the program selects the first
        that comes, and Connect, at the window's bottom, takes the accent
        colour."""
        picture = self.look(main)
        bottom = range(picture.height - int(60 * self.SCALE), picture.height)
        return any(picture.pixel(x, y) == ACCENT for y in bottom for x in range(picture.width))

    def tip_rows(self, picture):
        """The rows of the tip's text between the list and the row of
        buttons at the bottom of the window's `picture`, or [] while there
        is none: rows mostly of the window's background with some ink,
        above the buttons and below the card (mostly its surface)."""
        lines = button_lines(picture, self.SCALE)
        if not lines:
            return []
        top = min(line[0] for line in lines)
        margin = int(MARGIN * self.SCALE)
        rows = []
        for y in range(top - 1, 0, -1):
            row = [picture.pixel(x, y) for x in range(margin, picture.width - margin)]
            if row.count(SURFACE) > len(row) // 2:
                break  # the card
            if any(sum(a - b for a, b in zip(BACKGROUND, p)) > 120 for p in row):
                rows.append(y)
        return rows

    def test_the_tip_and_the_buttons_are_in_sight(self):
        self.desktop.write_settings({"deviceId": "fedcba9876543210fedcba9876543210",
                                     "displayName": "E2E"})
        beacons = Beacons()
        app = self.desktop.start(["--light"])
        try:
            main = self.desktop.find_window(MAIN)
            harness.wait_until(lambda: self.listed(main), harness.WAIT_BUDGET,
                               "the computer heard over Tailscale in the list")
        finally:
            beacons.stop()
        picture = harness.wait_until(
            lambda: (lambda p: p if self.tip_rows(p) else None)(self.look(main)), TIP_WAIT,
            "the Tailscale tip under the list")
        picture = harness.steady(lambda: self.look(main), 1.0, harness.WAIT_BUDGET,
                                 "the window to settle")
        x, y, width, height = self.desktop.geometry(main)
        what = "%dx%d at scale %s" % (width, height, self.SCALE)
        self.desktop.shot("tailscale-tip-%dx%d-at-%s" % (*self.SCREEN, self.SCALE))
        self.assertEqual((width, height), self.OPENS_AT, what)
        self.assertTrue(self.tip_rows(picture), "%s: the tip out of sight" % what)
        lines = button_lines(picture, self.SCALE)
        self.assertEqual(len(lines), 1, "%s: the row of buttons %r" % (what, lines))
        # At the window's bottom margin: the page does not scroll.
        self.assertLessEqual(abs(picture.height - 1 - lines[0][1] - MARGIN * self.SCALE), 2,
                             "%s: the buttons at the window's bottom margin" % what)
        app.process.terminate()
        app.finish()


class AtScale1(TipInSight):
    SCREEN = (1280, 1024)
    SCALE = 1
    OPENS_AT = (680, 601)


class AtScale15On1366(TipInSight):
    SCREEN = (1366, 768)
    SCALE = 1.5
    OPENS_AT = (1020, 707)


del TipInSight

if __name__ == "__main__":
    harness.main()
