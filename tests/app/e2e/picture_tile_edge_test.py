"""The fitted picture in a tile whose width no size in points makes, at a
scale of 1.5: under i3 on a 1366-pixel screen with three windows side by
side, the viewer of a host with a 2400 x 1500 screen gets a 451-pixel tile,
which Qt takes for 301 points (451.5 device pixels). The picture reaches the
window's last device column and is drawn there, and a click on that column
reaches the host's last column, one on the first its first. With
TOLLIVANE_E2E_SHOTS set to a folder, the screen is kept there."""

import subprocess

import harness
from harness import BAND, PICTURE
from main_window_test import MainWindowTest
from x11_tiling_test import I3Desktop

SCALE = 1.5
SCREEN = (1366, 768)
HOST_SCREEN = (2400, 1500)
# Wire positions: remote column 2399 (the last) and 0 (the first).
LAST_COLUMN = 65522
FIRST_COLUMN = 13


class PictureEdgeInATile(MainWindowTest):

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3Desktop(*SCREEN).__enter__()
        cls.desktop.env["QT_SCALE_FACTOR"] = str(SCALE)

    def test_the_last_device_column_is_the_hosts_last(self):
        host = self.start_host("Studio", input=True, screen=HOST_SCREEN)
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        # A third window: the viewer in the middle of three tiles.
        logo = subprocess.Popen(["xlogo"], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL,
                                preexec_fn=harness._end_with_this_process)
        try:
            harness.wait_until(lambda: self.desktop.geometry(viewer)[2] < SCREEN[0] // 3,
                               harness.WAIT_BUDGET, "the viewer in a third of the screen")
            x, y, width, height = self.desktop.geometry(viewer)
            self.assertEqual(width, 451, "the tile the test is about")
            band = round(BAND * SCALE)

            def settled():
                """The picture's columns along its middle row once the viewer
                has followed its tile: its toolbar ends inside the window,
                the picture fills it across (the host's screen is wider)."""
                if self.desktop.capture(x + width - 1, y + band // 2, 1,
                                        1).pixel(0, 0) != harness.TOOLBAR:
                    return None
                row = self.desktop.capture(x, y + (band + height) // 2, width, 1)
                columns = [i for i in range(width) if row.pixel(i, 0) == PICTURE]
                return columns if columns and columns[0] == 0 else None
            columns = harness.wait_until(settled, harness.WAIT_BUDGET, "the viewer in its tile")
            self.desktop.shot("picture-tile-edge")
            self.assertEqual(columns, list(range(width)), "the picture across the whole window")

            middle = y + (band + height) // 2
            got = []
            for column in (x + width - 1, x):
                self.desktop.xdotool("mousemove", "--sync", column, middle, "click", "1")
                got.append(host.lines.next())
                while not got[-1].startswith("session 1 button 0 up"):
                    got.append(host.lines.next())
            clicks = [line.split()[-2] for line in got if " button 0 " in line]
            self.assertEqual(clicks, [str(LAST_COLUMN)] * 2 + [str(FIRST_COLUMN)] * 2, got)
        finally:
            logo.terminate()
            logo.wait(timeout=harness.WAIT_BUDGET)
        app.process.terminate()
        app.finish()


if __name__ == "__main__":
    harness.main()
