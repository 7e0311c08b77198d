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
import time

import harness

SCREEN = (1920, 1080)
VIEWER = "Demo \u2014 Tollivane"
MAIN = "Tollivane"
# The demo host's screen, and the colours the light look draws it and the
# toolbar in (outside the picture's 64-pixel block at its top left).
HOST_SCREEN = (640, 360)
PICTURE = (192, 128, 64)
TOOLBAR = (243, 243, 243)
BAND = 41
# The toolbar row's padding at each end.
PADDING = 8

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
        # A connection of the test's own keeps the X server from resetting
        # whenever an xprop below, its only other client, ends before i3
        # has connected.
        x11 = harness._xlib()
        held = x11.XOpenDisplay(self.display.encode())
        if not held:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            with open(self.path("i3.log"), "wb") as out:
                # The harness ends it as it ends openbox.
                self.openbox = subprocess.Popen(["i3", "-c", config], env=self.env, stdout=out,
                                                stderr=out,
                                                preexec_fn=harness._end_with_this_process)

            def holds_the_screen():
                if self.openbox.poll() is not None:
                    with open(self.path("i3.log"), errors="replace") as f:
                        raise AssertionError("i3 ended: " + f.read()[-2000:])
                return (os.path.exists(self.socket) and "window id" in
                        self._run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
            harness.wait_until(holds_the_screen, harness.WAIT_BUDGET, "i3 to start")
        finally:
            x11.XCloseDisplay(held)

    def i3(self, *arguments):
        """An i3 command (or with "-t", a query), its answer as JSON."""
        result = subprocess.run(["i3-msg", "-s", self.socket] + list(arguments), env=self.env,
                                capture_output=True, text=True, timeout=harness.WAIT_BUDGET)
        return json.loads(result.stdout)

    def node(self, window):
        """i3's node of the X window `window`."""
        def find(node):
            if node.get("window") == window:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child)
                if found:
                    return found
            return None
        return find(self.i3("-t", "get_tree"))

    def floating_frame(self, window):
        """The frame i3 draws around the floating window: x, y, width, height."""
        def find(node, parent):
            if node.get("window") == window:
                return parent
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child, node)
                if found:
                    return found
            return None
        frame = find(self.i3("-t", "get_tree"), None)
        if frame is None or frame.get("type") != "floating_con":
            return None
        rect = frame["rect"]
        return (rect["x"], rect["y"], rect["width"], rect["height"])


class TilingI3(harness.DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3Desktop(*SCREEN).__enter__()

    def tearDown(self):
        for app in self.desktop.apps:
            if app.running():
                app.process.kill()
                app.process.communicate()

    def look(self, window):
        """What the viewer shows now: its window's geometry, its toolbar's
        controls and where its picture is drawn."""
        x, y, width, height = self.desktop.geometry(window)
        controls = self.desktop.runs(x, y + BAND // 2, width, TOOLBAR)
        column = self.desktop.capture(x + width // 2, y + BAND, 1, height - BAND)
        drawn = [i for i in range(column.height) if column.pixel(0, i) == PICTURE]
        across = []
        if drawn:
            row = self.desktop.capture(x, y + BAND + (drawn[0] + drawn[-1]) // 2, width, 1)
            across = [i for i in range(width) if row.pixel(i, 0) == PICTURE]
        return ((x, y, width, height), controls, (drawn[0], drawn[-1]) if drawn else None,
                (across[0], across[-1]) if across else None)

    def settled(self, window, what):
        """What the viewer shows once its picture is in and it has looked the
        same for a second."""
        def same():
            before = self.look(window)
            if before[2] is None:
                return None
            time.sleep(1.0)
            return before if self.look(window) == before else None
        return harness.wait_until(same, harness.WAIT_BUDGET, "the viewer to settle " + what)

    def assertFitsItsWindow(self, window, what):
        """The toolbar spans the window and ends with "»" inside it, and the
        picture, fitted, is centred in the window: a widget laid out wider
        than its window is cut at the window's right edge, its toolbar's end
        and its picture's right part out of sight."""
        (x, y, width, height), controls, drawn, across = self.settled(window, what)
        where = "%s: the viewer at %r" % (what, (x, y, width, height))
        row = self.desktop.capture(x, y + BAND // 2, width, 1)
        self.assertEqual((row.pixel(0, 0), row.pixel(width - 1, 0)), (TOOLBAR, TOOLBAR),
                         "%s: the toolbar's padding at both ends" % where)
        self.assertTrue(controls, "%s: no toolbar controls" % where)
        last = controls[-1]
        self.assertLessEqual(last[1], width - PADDING,
                             "%s: the last control %r runs past the window" % (where, last))
        self.assertLessEqual(last[1] - last[0], 40, "%s: the last control %r is \u00bb"
                             % (where, last))
        expected = min(width, (height - BAND) * HOST_SCREEN[0] / HOST_SCREEN[1])
        self.assertLessEqual(abs(across[1] - across[0] + 1 - expected), 2,
                             "%s: the picture across %r, %d wide expected" % (where, across,
                                                                            expected))
        self.assertLessEqual(abs(across[0] - (width - 1 - across[1])), 1,
                             "%s: the picture across %r centred" % (where, across))
        self.assertLessEqual(abs(drawn[0] - (height - BAND - 1 - drawn[1])), 1,
                             "%s: the picture down %r centred" % (where, drawn))

    def test_a_viewer_fits_its_tile_and_lies_on_the_screen_when_floated(self):
        app = self.desktop.start(["--light", "--demo"])
        main = self.desktop.find_window(MAIN)
        viewer = self.desktop.find_window(VIEWER)

        def tile():
            """The width of the viewer's tile, its title bar and borders
            included."""
            return self.desktop.node(viewer)["rect"]["width"]

        # Beside the main window: the screen's left and right halves.
        self.settled(viewer, "beside the main window")
        self.desktop.shot("i3-viewer-beside-main")
        self.assertEqual(self.desktop.node(main)["rect"]["width"], SCREEN[0] // 2)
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
