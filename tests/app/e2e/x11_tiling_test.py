"""Viewers on X11 under a window manager that tiles: i3 on Xvfb, with a
minimal configuration of the test's own (no bar, no user configuration),
which gives every window its tile and refuses the moves and resizes a
tiled window asks for. The demo's viewer, tiled beside the main window and
again with a third window beside them, takes its tile's size: its toolbar
ends inside the tile, its last control "»" (holding what the row has no
room for) in sight, and its picture fits the tile. Floated again, it lies
within the screen, title bar included, and fits the size it floats at.
With TOLLIVANE_E2E_SHOTS set to a folder, the screen is kept there as PNG
files."""

import json
import os
import subprocess

import harness
from main_window_test import MAIN

SCREEN = (1920, 1080)
VIEWER = "Demo \u2014 Tollivane"
# The demo host's screen.
HOST_SCREEN = (640, 360)
# How long the viewer must look the same once its picture is in, counted
# from the last change seen: nothing outside the program tells of its last
# paint for a new tile, and the pictures between a tile's change and that
# paint lasted up to 0.1 s at load 16, a paint's time that a busier machine
# stretches.
SETTLE = 1.0

I3_CONFIG = """# i3 config file (v4)
font pango:DejaVu Sans 10
ipc-socket {socket}
focus_follows_mouse no
"""


class I3Desktop(harness.Desktop):
    """Xvfb with i3 in place of openbox, driven through its own socket."""

    def _start_window_manager(self):
        config = self.path("i3.config")
        self.socket = self.path("i3.sock")
        with open(config, "w") as f:
            f.write(I3_CONFIG.format(socket=self.socket))
        # Ready once the socket the test drives it through is there.
        super()._start_window_manager(["i3", "-c", config], "i3.log",
                                      lambda: os.path.exists(self.socket))

    def i3(self, *arguments):
        """An i3 command (or with "-t", a query), its answer as JSON."""
        result = subprocess.run(["i3-msg", "-s", self.socket] + list(arguments), env=self.env,
                                capture_output=True, text=True, timeout=harness.WAIT_BUDGET)
        return json.loads(result.stdout)

    def node(self, window):
        """i3's node of the X window `window` and the node that holds it, or
        (None, None)."""
        def find(node, parent):
            if node.get("window") == window:
                return node, parent
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child, node)
                if found[0]:
                    return found
            return None, None
        return find(self.i3("-t", "get_tree"), None)

    def floating_frame(self, window):
        """The frame i3 draws around the floating window: x, y, width, height."""
        _, frame = self.node(window)
        if frame is None or frame.get("type") != "floating_con":
            return None
        rect = frame["rect"]
        return (rect["x"], rect["y"], rect["width"], rect["height"])


class TilingI3(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3Desktop(*SCREEN).__enter__()

    def settled(self, window, what):
        """The viewer's content on the screen once its picture is in and it
        has looked the same for SETTLE seconds."""
        def look():
            frame = self.desktop.geometry(window)
            seen = harness.viewer_look(self.desktop.capture, frame)
            _, _, drawn, _ = seen
            return (frame, seen) if drawn else None
        frame, _ = harness.steady(look, SETTLE, harness.WAIT_BUDGET,
                                  "the viewer to settle " + what)
        return frame

    def assertFitsItsWindow(self, window, what):
        harness.assert_fits(self, self.desktop.capture, self.settled(window, what), HOST_SCREEN,
                            what)

    def test_a_viewer_fits_its_tile_and_lies_on_the_screen_when_floated(self):
        app = self.desktop.start(["--light", "--demo"])
        main = self.desktop.find_window(MAIN)
        viewer = self.desktop.find_window(VIEWER)

        def tile():
            """The width of the viewer's tile, its title bar and borders
            included."""
            return self.desktop.node(viewer)[0]["rect"]["width"]

        # Beside the main window: the screen's left and right halves.
        self.settled(viewer, "beside the main window")
        self.desktop.shot("i3-viewer-beside-main")
        self.assertEqual(self.desktop.node(main)[0]["rect"]["width"], SCREEN[0] // 2)
        width = self.desktop.geometry(viewer)[2]
        self.assertLessEqual(width, tile(), "the viewer's window within its tile")
        self.assertFitsItsWindow(viewer, "beside the main window")

        # A third window: thirds.
        logo = subprocess.Popen(["xlogo"], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL,
                                preexec_fn=harness._end_with_this_process)
        try:
            harness.wait_until(lambda: tile() <= SCREEN[0] // 3 + 1, harness.WAIT_BUDGET,
                               "the viewer's tile a third of the screen")
            self.desktop.shot("i3-three-windows")
            self.assertLessEqual(self.desktop.geometry(viewer)[2], tile())
            self.assertFitsItsWindow(viewer, "one of three tiles")
        finally:
            logo.terminate()
            logo.wait(timeout=harness.WAIT_BUDGET)

        # Floated: i3 gives it back the size and place it was first mapped
        # at; frame and title bar within the screen.
        self.desktop.i3("[id=%d] floating enable" % viewer)
        harness.wait_until(lambda: self.desktop.floating_frame(viewer), harness.WAIT_BUDGET,
                           "the viewer floating")
        self.assertFitsItsWindow(viewer, "floated")
        self.desktop.shot("i3-viewer-floated")
        frame = self.desktop.floating_frame(viewer)
        x, y, width, height = frame
        what = "floated at %r on a %dx%d screen" % (frame, *SCREEN)
        harness.assert_within(self, frame, SCREEN, what)
        content = self.desktop.geometry(viewer)
        self.assertTrue(x <= content[0] and content[0] + content[2] <= x + width
                        and y <= content[1] and content[1] + content[3] <= y + height,
                        "%s: the window %r inside its frame" % (what, content))

        app.process.terminate()
        app.finish()


if __name__ == "__main__":
    harness.main()
