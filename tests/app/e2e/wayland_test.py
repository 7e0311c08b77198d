"""The program on a Wayland desktop: a headless sway, driven through its own
IPC (swaymsg) and a virtual keyboard and pointer (wayland_input), with the
demo's host logging the input it receives (demo_input_host), and looked at
through pictures of the output (grim).

Natively, every window carries the program's identifier as its app_id; Send
shortcuts (on by default) asks sway to leave its shortcuts to the viewer and
shows on once sway says it does, so a combination sway binds itself reaches
the host instead of running sway's binding; full screen enters and leaves
through its shortcut. Under XWayland inside the same session Send shortcuts
is not claimed: the viewer explains instead. A text copied on a host
(sign_in_host, signed in to through the main window) is never sent back to
it, however often the keyboard moves between the program's windows, which
makes the compositor announce the clipboard again.

sway refuses to run as root, and the tests run as root inside their private
namespace: it runs in a user namespace of its own, as an ordinary user there,
whose files the rest of the test owns.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import BAND, PICTURE, TOOLBAR

APP_ID = "app.tollivane.Tollivane"
TITLE = "Demo \u2014 Tollivane"
WIDTH, HEIGHT = 1280, 800
# Key codes (evdev) of a PC keyboard.
CTRL, SUPER, RETURN, F = 29, 125, 28, 33
SHIFT, A, K = 42, 30, 37
RIGHT, W = 106, 17
# What the host receives for some of them: "key" and the Windows virtual key
# and scan codes, then "down" or "up".
KEY_RECORDS = {RIGHT: "key 39 77", SHIFT: "key 160 42", CTRL: "key 162 29", A: "key 65 30",
               W: "key 87 17"}
# The keys that type each character on the US layout.
CHARACTERS = {".": (52,), ":": (SHIFT, 39)}
CHARACTERS.update({c: (2 + i,) for i, c in enumerate("1234567890")})
for row, first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    CHARACTERS.update({c: (first + i,) for i, c in enumerate(row)})
# The main window and a host signed in to through it.
MAIN = "Tollivane"
PASSWORD = "sesame"
STUDIO = "Studio — Tollivane"
# Super+Return is sway's own binding in this session: it writes a file.
BINDING = (SUPER, RETURN)
# What the host receives for it, as it does on X11.
BINDING_RECORDS = ["key 91 91 down", "key 13 28 down", "key 13 28 up", "key 91 91 up"]
# A time the program keeps, not a wait for a condition: its clipboard relay
# looks for a copy every 0.5 s (within 0.1 s), so this lets more than two of
# its looks pass.
CLIPBOARD_POLLS = 1.5
# Ctrl+Super+F is the viewer's: the modifiers go down, everything is let go
# (with a Ctrl tap for the Windows key), and no F is sent.
FULL_SCREEN = (CTRL, SUPER, F)
FULL_SCREEN_RECORDS = ["key 162 29 down", "key 91 91 down", "key 162 29 down", "key 162 29 up",
                       "release all"]


class Sway:
    """A headless sway with its own runtime folder, and the program's
    throw-away folders, its output `width` x `height`. Use it in a
    with-block."""

    def __init__(self, width=None, height=None):
        # The module's size is read here, not when the class is made: a test
        # may set it for all the compositors it starts.
        self.width = width or WIDTH
        self.height = height or HEIGHT

    def __enter__(self):
        if not harness.in_private_network():
            raise RuntimeError("refusing to run the program outside a private network namespace "
                               "(run it under scripts/test or unshare -rn)")
        self.folder = tempfile.mkdtemp(prefix="tollivane-wayland.")
        self.apps = []
        self.bound = os.path.join(self.folder, "bound")
        self.display_file = os.path.join(self.folder, "display")
        home = os.path.join(self.folder, "home")
        run = os.path.join(self.folder, "run")
        env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "QT_QPA_PLATFORM"):
            env.pop(key, None)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": run,
            "XDG_SESSION_TYPE": "wayland",
            "TOLLIVANE_CONFIG_DIR": os.path.join(self.folder, "config"),
            "TMPDIR": os.path.join(self.folder, "tmp"),
        })
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env.setdefault("LSAN_OPTIONS", "suppressions=" + suppressions)
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                    "TOLLIVANE_CONFIG_DIR", "TMPDIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        config = os.path.join(self.folder, "sway.config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d position 0 0\n" % (self.width, self.height))
            f.write("xwayland enable\n")
            f.write("bindsym Mod4+Return exec echo bound >> %s\n" % self.bound)
            # XWayland's display, as sway gives it to the programs it starts.
            f.write("exec echo \"$DISPLAY\" > %s\n" % self.display_file)
        sway_env = dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman")
        self.log = os.path.join(self.folder, "sway.log")
        with open(self.log, "wb") as out:
            self.sway = subprocess.Popen(
                ["unshare", "--user", "--map-user=1000", "--map-group=1000",
                 "sway", "--config", config],
                env=sway_env, stdout=out, stderr=out, preexec_fn=harness._end_with_this_process)
        try:
            def ready():
                names = os.listdir(run)
                sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
                ipc = [n for n in names if n.startswith("sway-ipc.")]
                return (sockets[0], ipc[0]) if sockets and ipc else None
            socket, ipc = harness.wait_until(self._alive(ready), harness.WAIT_BUDGET,
                                             "sway's sockets")
            env.update({"WAYLAND_DISPLAY": socket, "SWAYSOCK": os.path.join(run, ipc)})
            self.env = env
            def display():
                if not os.path.exists(self.display_file):
                    return None
                with open(self.display_file) as f:
                    line = f.read()
                return line.strip() if line.endswith("\n") else None
            self.x_display = harness.wait_until(self._alive(display), harness.WAIT_BUDGET,
                                                "sway's XWayland display")
            self.input = None
            self.plug_input()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _alive(self, condition):
        def checked():
            if self.sway.poll() is not None:
                with open(self.log, errors="replace") as f:
                    raise AssertionError("sway ended: " + f.read()[-3000:])
            return condition()
        return checked

    def __exit__(self, *exc):
        for app in self.apps:
            if app.running():
                app.process.kill()
                app.process.communicate()
        if self.sway.poll() is None:
            self.sway.terminate()
            try:
                self.sway.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.sway.kill()
                self.sway.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    # sway's IPC and input.

    def msg(self, *arguments, kind=None):
        command = ["swaymsg", "--raw"] + (["-t", kind] if kind else []) + list(arguments)
        result = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                timeout=harness.WAIT_BUDGET)
        return json.loads(result.stdout) if result.stdout.strip() else None

    def windows(self):
        """Every window sway manages, tiled or floating, as its tree nodes."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.msg(kind="get_tree"))
        return found

    def window_gone(self, title, timeout=harness.WAIT_BUDGET):
        harness.wait_until(self._alive(lambda: not [w for w in self.windows()
                                                    if w.get("name") == title]),
                           timeout, "the window %r to close" % title)

    def window(self, title, timeout=harness.WAIT_BUDGET):
        """The node of the window with exactly this title."""
        def search():
            named = [w for w in self.windows() if w.get("name") == title]
            return named[0] if named else None
        return harness.wait_until(self._alive(search), timeout, "a window titled %r" % title)

    def plug_input(self):
        """A keyboard and a pointer, kept until the next ones: sway offers a
        keyboard on its seat only while one exists, and drops it whenever it
        applies a seat command's settings."""
        if self.input is not None:
            self.input.process.stdin.close()
            self.input.process.wait(timeout=harness.WAIT_BUDGET)
        self.input = self._start(
            os.path.join(os.environ["TOLLIVANE_E2E_HELPERS"], "wayland_input"), [], self.env,
            commands=True)
        self.assertLine(self.input, "ready")

    def press(self, *keys):
        """Presses the keys (evdev codes) in order, lets them go in reverse
        order, and returns once sway has taken them."""
        self.input.say("press " + " ".join(str(k) for k in keys))
        self.assertLine(self.input, "done")

    def press_shift(self):
        """Presses the left Shift and lets it go."""
        self.press(SHIFT)

    def hold(self, *keys):
        """Presses the keys in order and holds them until let_go()."""
        self.input.say("down " + " ".join(str(k) for k in keys))
        self.assertLine(self.input, "done")

    def let_go(self, *keys):
        self.input.say("up " + " ".join(str(k) for k in keys))
        self.assertLine(self.input, "done")

    def type(self, text):
        for character in text:
            self.press(*CHARACTERS[character])

    def focused(self, title):
        """Waits until the window with this title has the keyboard."""
        harness.wait_until(self._alive(lambda: self.window(title)["focused"]),
                           harness.WAIT_BUDGET, "%r to have the keyboard" % title)

    def focus(self, title):
        self.msg('[title="^%s$"] focus' % title)
        self.focused(title)

    def move(self, x, y, fine=1):
        """Moves the pointer to (x / fine, y / fine) of the output's pixels."""
        self.input.say("move %d %d %d %d" % (x, y, self.width * fine, self.height * fine))
        self.assertLine(self.input, "done")

    def click(self):
        self.input.say("click")
        self.assertLine(self.input, "done")

    def controls(self, y, background=TOOLBAR):
        """The toolbar's controls along the output's row `y`, as (left,
        right): runs of at least 20 pixels of another colour than the
        toolbar's."""
        return harness.runs(self.capture(0, y, self.width, 1), background)

    @staticmethod
    def assertLine(app, expected):
        line = app.lines.next()
        if line != expected:
            raise AssertionError("%r instead of %r" % (line, expected))

    def capture(self, x, y, width, height):
        """A picture of what sway shows in that part of its output."""
        # Raw rows: decoding a PNG took most of a look at a large area.
        path = os.path.join(self.folder, "part.ppm")
        subprocess.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, width, height), path],
                       env=self.env, check=True, capture_output=True,
                       timeout=harness.WAIT_BUDGET)
        return harness.Picture.read_ppm(path)

    def pixel(self, x, y):
        """The colour sway shows at (x, y) of its output, as (r, g, b)."""
        return self.capture(x, y, 1, 1).pixel(0, 0)

    def screenshot(self, name):
        """Keeps a picture of the output as `name`.png in the folder
        TOLLIVANE_E2E_SHOTS names, when it is set."""
        folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["grim", os.path.join(folder, name + ".png")], env=self.env,
                           capture_output=True, timeout=harness.WAIT_BUDGET)

    # The program.

    def start_program(self, switches):
        """Starts the program natively on Wayland; its output is kept."""
        process = subprocess.Popen([harness.PROGRAM] + list(switches),
                                   env=dict(self.env, QT_QPA_PLATFORM="wayland"), text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=harness._end_with_this_process)
        app = harness.App(process, time.monotonic())
        self.apps.append(app)
        return app

    def start_helper(self, name, arguments=(), platform="wayland", leaks_checked=False):
        """Starts a test helper program (as the X11 harness does) on Qt's
        `platform`: "wayland", or "xcb" for XWayland. A sanitizer build
        reports leaks with full stacks when `leaks_checked` (the helper's
        exit status counts): libwayland has no frame pointers, and the
        suppressions name Qt's functions. It is slow, so only then."""
        env = dict(self.env, QT_QPA_PLATFORM=platform)
        if leaks_checked:
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
        if platform == "xcb":
            env["DISPLAY"] = self.x_display
        return self._start(os.path.join(os.environ["TOLLIVANE_E2E_HELPERS"], name), arguments,
                           env)

    def _start(self, path, arguments, env, commands=False):
        process = subprocess.Popen([path] + list(arguments), env=env, text=True,
                                   stdin=subprocess.PIPE if commands else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=harness._end_with_this_process)
        app = harness.App(process, time.monotonic())
        app.lines = harness.Lines(process.stdout)
        self.apps.append(app)
        return app


def sign_in(sway, screen=None):
    """The program with a viewer signed in to a new host "Studio" by its
    address, as a person does it with the keyboard; returns the program and
    the host (sign_in_host), which prints the input and copied texts it
    receives. With `screen`, (width, height), the host's screen is that large
    in one colour."""
    host = sway._start(
        os.path.join(os.environ["TOLLIVANE_E2E_HELPERS"], "sign_in_host"),
        ["--name", "Studio", "--password", PASSWORD, "--input"]
        + (["--screen", "%dx%d" % screen] if screen else []), sway.env, commands=True)
    host.port = int(host.lines.next().split()[-1])
    host.lines.take(2)  # its id and fingerprint
    app = sway.start_program([])
    sway.focused(MAIN)
    connect_to_address(sway, host.port)
    sway.focused("Tollivane — new computer")
    sway.press(RETURN)
    sway.focused("Connect to Studio")
    sway.type(PASSWORD)
    sway.press(RETURN)
    line = host.lines.next()
    if line != "signed in":
        raise AssertionError("%r instead of 'signed in'" % line)
    sway.focused(STUDIO)
    return app, host


def sign_out(app, host):
    """Ends the program and the host that sign_in() started."""
    app.process.terminate()
    app.finish()
    host.process.terminate()
    host.process.wait(timeout=harness.WAIT_BUDGET)


def viewers(sway):
    """The nodes of the viewers of the host sign_in() started, in sway's
    order."""
    return [w for w in sway.windows() if w.get("name") == STUDIO]


def frame(node):
    """The window's frame, title bar included, as sway shows it: (x, y,
    width, height) of the output's pixels."""
    rect, title = node["rect"], node["deco_rect"]["height"]
    return (rect["x"], rect["y"] - title, rect["width"], rect["height"] + title)


# How long sway must keep the viewers' places: a second viewer had its
# final place 0.36 s after its first at load 3 and 0.6 s after at load 16,
# in between without its title bar.
PLACED = 1.0


def settled_viewers(sway, count, place=frame):
    """The nodes of `count` viewers once sway has kept `place` of each the
    same for PLACED seconds: a viewer takes its size within moments of its
    picture's arrival, and sway places it anew."""
    seen = []

    def look():
        seen[:] = [viewers(sway)]
        return [place(n) for n in seen[0]] if len(seen[0]) == count else None
    harness.steady(look, PLACED, harness.WAIT_BUDGET, "the viewers to keep their place")
    return seen[0]


def read_until(host, line):
    """Reads the host's lines up to `line`, passing over the others (the
    input the viewers send as the keyboard moves, say)."""
    while host.lines.next() != line:
        pass


def connect_to_address(sway, port):
    """Asks the main window, which must have the keyboard, to connect to
    127.0.0.1:`port`."""
    sway.press(CTRL, SHIFT, K)
    sway.focused("Connect to address")
    sway.type("127.0.0.1:%d" % port)
    sway.press(RETURN)


class Wayland(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def setUp(self):
        self.host = None

    def tearDown(self):
        if self.host is not None and self.host.running():
            self.host.process.terminate()
            self.host.process.wait(timeout=harness.WAIT_BUDGET)
            self.sway.window_gone(TITLE)

    def open(self, platform="wayland"):
        """The demo's viewer with the host that logs its input; Send
        shortcuts is on by default. Returns what the viewer's toolbar showed
        of Send shortcuts, first when it opened, then by the time the window
        had the keyboard and sway had answered (native only), and its
        window's node."""
        self.host = self.sway.start_helper("demo_input_host",
                                           ["--demo", "--report-send-shortcuts"], platform)
        shown = [self.host.lines.next()]
        lines = []
        while "picture" not in lines:
            lines.append(self.host.lines.next())
        self.assertEqual([line for line in lines if not line.startswith("send shortcuts")],
                         ["open", "picture"])
        shown += [line for line in lines if line.startswith("send shortcuts")]
        window = self.sway.window(TITLE)
        harness.wait_until(lambda: self.sway.window(TITLE)["focused"], harness.WAIT_BUDGET,
                           "the viewer to have the keyboard")
        if platform == "wayland" and shown[-1] != "send shortcuts on":
            shown.append(self.host.lines.next())
        return shown, window

    def bindings_run(self):
        if not os.path.exists(self.sway.bound):
            return 0
        with open(self.sway.bound) as f:
            return len(f.read().split())

    def test_every_window_carries_the_programs_identifier(self):
        app = self.sway.start_program(["--demo"])
        self.sway.window(TITLE)
        windows = harness.wait_for(
            lambda: [w for w in self.sway.windows() if w["pid"] == app.process.pid],
            lambda found: len(found) >= 2, harness.WAIT_BUDGET, "the main and viewer windows")
        self.assertEqual({(w["name"], w["shell"], w["app_id"]) for w in windows},
                         {(w["name"], "xdg_shell", APP_ID) for w in windows})
        self.sway.screenshot("wayland-windows")
        app.process.terminate()
        result = app.finish()
        self.assertNotIn("platform plugin", result.err)

    def test_send_shortcuts_takes_a_combination_sway_binds(self):
        before = self.bindings_run()
        shown, _ = self.open()
        # Shown on only once sway reports its shortcuts left to the viewer.
        self.assertEqual(shown, ["send shortcuts off", "send shortcuts on"])
        self.assertTrue(self.send_shortcuts_lit(True))
        self.sway.screenshot("wayland-send-shortcuts")
        self.sway.press(*BINDING)
        self.assertEqual(self.host.lines.take(4), BINDING_RECORDS)
        self.assertEqual(self.bindings_run(), before)

        # sway's own way out takes its shortcuts back: the viewer shows Send
        # shortcuts off at once. (Applying the command, sway also drops the
        # seat's virtual keyboard, so the viewer loses the keyboard.)
        self.sway.msg("seat - shortcuts_inhibitor deactivate")
        self.assertEqual(self.host.lines.next(), "send shortcuts off")
        self.assertTrue(self.send_shortcuts_lit(False))
        # With the keyboard again the viewer asks anew, and sway lets it have
        # its shortcuts.
        self.sway.plug_input()
        lines = []
        while "send shortcuts on" not in lines:
            lines.append(self.host.lines.next())
        self.assertEqual([line for line in lines if line.startswith("send")],
                         ["send shortcuts on"])
        self.sway.press(*BINDING)
        self.assertEqual(self.host.lines.take(4), BINDING_RECORDS)
        self.assertEqual(self.bindings_run(), before)

    def toolbar_row(self):
        """The output's row along the middle of the viewer's toolbar, found
        on the screen: sway tiles the window, but shows it at the size the
        window took for its picture, centred in its tile."""
        def middle():
            column = self.sway.capture(5, 0, 1, HEIGHT)
            top = next((y for y in range(HEIGHT) if column.pixel(0, y) == TOOLBAR), None)
            return None if top is None else top + BAND // 2
        return harness.wait_until(middle, harness.WAIT_BUDGET, "the toolbar")

    def full_screen_shown(self, full):
        """Waits until sway has the window in full screen, or not, and the
        output shows it as a person sees it: in full screen the picture fills
        the width and the toolbar is hidden, so the top shows the view's
        black; else the window's title bar and toolbar."""
        step = "enter" if full else "leave"
        node = harness.wait_for(lambda: self.sway.window(TITLE),
                                lambda w: (w["fullscreen_mode"] == 1) == full,
                                harness.WAIT_BUDGET, "the viewer to %s full screen" % step)
        covers = node["rect"] == {"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT}
        self.assertEqual(covers, full, node["rect"])
        harness.wait_for(lambda: (self.sway.pixel(WIDTH // 2, 10),
                                  self.sway.pixel(WIDTH // 2, HEIGHT // 2)),
                         lambda seen: (seen == ((0, 0, 0), PICTURE)) == full,
                         harness.WAIT_BUDGET, "the screen to show the change")

    def send_shortcuts_lit(self, on):
        """Waits until the toolbar's Send shortcuts button shows on (lit in
        the accent colour) or off, as a person sees it."""
        def lit():
            y = self.toolbar_row()
            controls = self.sway.controls(y)
            if len(controls) < 5:
                return None  # drawn in part
            r, _, b = self.sway.pixel(controls[4][0] + 3, y)
            return b > 150 and r < 100
        harness.wait_until(lambda: lit() == on, harness.WAIT_BUDGET,
                           "Send shortcuts shown %s" % ("on" if on else "off"))
        return True

    def press_control(self, index):
        """Clicks the toolbar's control `index` (from the left): after the two
        pickers come Fit to window, Full screen and Send shortcuts. The
        toolbar is looked for anew each time, as sway may still move the
        window into the middle of its tile once it has taken its size."""
        def drawn():
            y = self.toolbar_row()
            controls = self.sway.controls(y)
            return (y, controls) if len(controls) > 4 else None
        y, controls = harness.wait_until(drawn, harness.WAIT_BUDGET, "the toolbar's controls")
        left, right = controls[index]
        self.sway.move((left + right) // 2, y)
        self.sway.click()

    def test_full_screen_enters_and_leaves_by_its_shortcut_and_toolbar_button(self):
        self.open()
        for full in (True, False):
            self.sway.press(*FULL_SCREEN)
            self.assertEqual(self.host.lines.take(5), FULL_SCREEN_RECORDS)
            self.full_screen_shown(full)
            self.sway.screenshot("wayland-full-screen-" + ("enter" if full else "leave"))

        # The toolbar's button enters; in full screen the pointer at the top
        # edge brings the toolbar back, and its Exit full screen leaves.
        self.press_control(3)
        self.full_screen_shown(True)
        self.sway.move(WIDTH // 2, 0)
        harness.wait_until(lambda: self.sway.pixel(5, 5) == TOOLBAR, harness.WAIT_BUDGET,
                           "the toolbar at the top edge")
        self.sway.screenshot("wayland-full-screen-toolbar")
        self.press_control(3)
        self.full_screen_shown(False)

    def test_a_hung_main_thread_gives_sway_its_shortcuts_back(self):
        wake = os.path.join(self.sway.folder, "wake")
        probe = self.sway.start_helper("wayland_watchdog_probe", [wake], leaks_checked=True)
        self.host = probe
        self.assertEqual(probe.lines.next(), "held")
        before = self.bindings_run()

        def binding_runs():
            self.sway.press(*BINDING)
            return self.bindings_run() > before
        harness.wait_until(binding_runs, harness.WAIT_BUDGET,
                           "sway's binding to run while the probe hangs")
        open(wake, "w").close()
        # Once it answers, the viewer asks for the shortcuts again.
        self.assertEqual(probe.lines.next(), "held again")
        self.assertEqual(probe.process.wait(timeout=harness.WAIT_BUDGET), 0)

    # The pointer's position on Wayland is the centre of a pixel or anywhere
    # inside it, never its corner; the view maps it to the pixel under it.
    def test_a_click_at_actual_size_arrives_as_the_pixel_clicked(self):
        self.open()
        # Fit to window off: one remote pixel to a screen pixel, centred.
        self.press_control(2)
        column = lambda: self.sway.capture(WIDTH // 2, 0, 1, HEIGHT)
        top = harness.wait_until(
            lambda: next((y for y in range(HEIGHT) if column().pixel(0, y) == PICTURE), None)
            if self.sway.pixel(WIDTH // 2, HEIGHT // 2) == PICTURE and
            self.sway.capture(0, HEIGHT // 2, WIDTH, 1).pixel(20, 0) != PICTURE else None,
            harness.WAIT_BUDGET, "the picture at actual size")
        row = self.sway.capture(0, top + 100, WIDTH, 1)
        left = next(x for x in range(WIDTH) if row.pixel(x, 0) == PICTURE)
        harness.records_before_shift(self.sway, self.host)
        # Remote pixels in the corner block, each a colour of its own, hit
        # at their centre and a quarter and three quarters into them.
        for px, py in ((10, 20), (0, 0), (63, 1)):
            self.assertEqual(self.sway.pixel(left + px, top + py), (32, 4 * py, 4 * px))
            for fraction in (1, 2, 3):
                with self.subTest(pixel=(px, py), quarters=fraction):
                    self.sway.move(4 * (left + px) + fraction, 4 * (top + py) + fraction, 4)
                    self.sway.click()
                    nx = (2 * px + 1) * 65536 // (2 * 640)
                    ny = (2 * py + 1) * 65536 // (2 * 360)
                    lines = [line for line in self.host.lines.take(2, 5)
                             + harness.records_before_shift(self.sway, self.host)
                             if line.startswith("button")]
                    self.assertEqual(lines, ["button 0 down %d %d" % (nx, ny),
                                             "button 0 up %d %d" % (nx, ny)])

    def key_records_until(self, last):
        """The host's key records up to and with `last`, passing over the
        pointer's."""
        records = []
        while not records or records[-1] != last:
            line = self.host.lines.next()
            if line.startswith("key "):
                records.append(line)
        return records

    def test_a_modifier_pressed_while_a_key_repeats_stays_held_on_the_host(self):
        # Qt repeats a held key itself on Wayland, every repetition with the
        # modifiers of the key's first press. A modifier pressed meanwhile
        # used to be let go on the host with the next repetition, within
        # 40 ms: Shift+Right never selected, and Ctrl+W with A held arrived
        # as Ctrl down, Ctrl up, W.
        self.open()
        down = lambda key: KEY_RECORDS[key] + " down"
        up = lambda key: KEY_RECORDS[key] + " up"
        for held, modifier, typed in ((RIGHT, SHIFT, ()), (A, CTRL, (W,))):
            with self.subTest(held=held, modifier=modifier, typed=typed):
                records = []
                try:
                    # The key held until it repeats, then the modifier held
                    # over at least one repetition.
                    self.sway.hold(held)
                    records += self.key_records_until(down(held))
                    records += self.key_records_until(down(held))
                    self.sway.hold(modifier)
                    records += self.key_records_until(down(modifier))
                    records += self.key_records_until(down(held))
                    for key in typed:
                        self.sway.press(key)
                    # A let-go that a repetition or a typed key brings comes
                    # before the last typed key's release, or without one,
                    # before the next repetition (a typed key ends them).
                    records += self.key_records_until(up(typed[-1]) if typed else down(held))
                    self.assertNotIn(up(modifier), records, "let go on the host while held")
                finally:
                    self.sway.let_go(modifier, held)
                    records += self.key_records_until(up(held))
                # Besides the held key's repetitions, in this order.
                self.assertEqual([r for r in records if r != down(held)],
                                 [down(modifier)]
                                 + [r for key in typed for r in (down(key), up(key))]
                                 + [up(modifier), up(held)])

    def sign_in(self):
        """The program with a viewer signed in to a new host "Studio" by its
        address, as a person does it with the keyboard; returns the program
        and the host, which prints the input and copied texts it receives."""
        app, self.host = sign_in(self.sway)
        return app, self.host

    def test_a_text_copied_on_the_host_never_goes_back_to_it(self):
        # The viewer puts the host's text on the clipboard; sway announces it
        # again after that and whenever another of the program's windows
        # gets the keyboard. Each used to be taken for a new copy and sent
        # back.
        app, host = self.sign_in()
        host.say("clipboard copied on the host")
        lines = []
        while "copied" not in lines:
            lines.append(host.lines.next())
        for title in (MAIN, STUDIO, MAIN, STUDIO):
            self.sway.focus(title)
        # More than two polls of the clipboard: the relay finds a copy only
        # when it polls (CLIPBOARD_POLLS); then a key typed in the viewer,
        # sent after anything the relay sent before it.
        lines += host.lines.pending(CLIPBOARD_POLLS)
        self.sway.press(A)
        while "session 1 key 65 30 up" not in lines:
            lines.append(host.lines.next())
        self.assertEqual([line for line in lines if " clipboard " in line], [])
        self.sway.screenshot("wayland-clipboard")
        app.process.terminate()
        app.finish()

    def test_under_xwayland_in_a_wayland_session_send_shortcuts_is_not_claimed(self):
        shown, window = self.open("xcb")
        self.assertEqual(window["shell"], "xwayland")
        self.assertEqual(shown, ["send shortcuts off"])
        self.assertTrue(self.send_shortcuts_lit(False))
        self.sway.screenshot("xwayland")
        before = self.bindings_run()
        self.sway.press(*BINDING)
        harness.wait_until(lambda: self.bindings_run() == before + 1, harness.WAIT_BUDGET,
                           "sway's binding to run")
        # The host's lines up to a Shift typed after the binding: a key the
        # viewer had of it, and Send shortcuts shown on, would come before.
        lines = harness.records_before_shift(self.sway, self.host)
        self.assertNotIn("send shortcuts on", lines)
        self.assertFalse([line for line in lines if "key 13 " in line], lines)


# A host screen larger than the output, which is a common laptop's.
LARGE_SCREEN = (2560, 1440)
LAPTOP = (1920, 1080)


class FloatingViewers(unittest.TestCase):
    """Viewers of a host whose screen is larger than the output, floating, as
    many people have sway float such windows. sway maps a new floating window
    in the middle of the output and keeps its top left corner where it put it
    when the window later changes its size; a Wayland client cannot place its
    window. So a viewer must not grow past the size it was mapped at, or it
    passes the output's right and bottom edges, its status line and the
    picture's bottom out of sight (it used to grow from 1170 x 702 to
    1591 x 936 at (375, 190) once the picture came, 46 pixels past both)."""

    @classmethod
    def setUpClass(cls):
        cls.sway = Sway(*LAPTOP).__enter__()
        cls.sway.msg('for_window [title="^%s$"] floating enable' % STUDIO)

    @classmethod
    def tearDownClass(cls):
        cls.sway.__exit__(None, None, None)

    def settled(self, count):
        """The frames of `count` viewers once they have kept them for a
        second, sized to the picture."""
        return [frame(n) for n in settled_viewers(self.sway, count)]

    def assertOnOutput(self, frame, what):
        harness.assert_within(self, frame, LAPTOP, what)

    def test_a_viewer_of_a_larger_screen_stays_on_the_output_with_the_keyboard(self):
        app, host = sign_in(self.sway, screen=LARGE_SCREEN)
        try:
            read_until(host, "picture 1")
            first = self.settled(1)[0]
            self.sway.screenshot("wayland-large-viewer")
            self.assertTrue(self.sway.window(STUDIO)["focused"])
            self.assertOnOutput(first, "the viewer with the keyboard at %r" % (first,))

            # A second viewer of the same host: sway maps it where it mapped
            # the first, exactly over it. The program's cascade cannot move it
            # on Wayland. (The first, without the keyboard now, takes the size
            # sway mapped it at again: sway's configure on the focus change
            # carries that size, and Qt follows it.)
            self.sway.focus(MAIN)
            connect_to_address(self.sway, host.port)
            read_until(host, "signed in")
            read_until(host, "picture 2")
            frames = self.settled(2)
            self.sway.screenshot("wayland-two-large-viewers")
            for frame in frames:
                self.assertOnOutput(frame, "a viewer at %r" % (frame,))
            self.assertEqual(frames[0][:2], frames[1][:2], "sway placed both alike")
        finally:
            sign_out(app, host)


if __name__ == "__main__":
    harness.main()
