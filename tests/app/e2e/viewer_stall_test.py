"""A viewer holding the keyboard (Send shortcuts on) whose main thread stops
for 5 s: the keyboard grab's watchdog lets the grab go meanwhile, and once
the program runs again exactly one viewer holds it, the one the person is
in.
- The demo's viewer beside another program's window: a person who went to
  the other window during the stall types there once the program runs
  again, every key reaches that window and none the host, and the viewer
  lets the grab go for good. (It took the grab back for itself as it woke
  and kept it, the other window's title lit, until a click into the viewer
  and out again.) A viewer still active through the stall has its grab
  back: Alt+Tab, which the window manager binds, goes to the host.
- Two viewers of one host, the person going back and forth between them
  during the stall: afterwards every key reaches the session of the viewer
  in front and none the other, and no viewer lets its keys go on its host
  again and again. (Each viewer took the grab on the focus the other's grab
  made the X server report, and they passed it between them hundreds of
  times a second for good, keys reaching the other computer.) On openbox
  and on i3.
- On i3, a viewer left during the stall and come back to with i3's own
  Super+Right holds the keyboard again: Super+Left goes to the host. (Its
  grab failed while i3 held the keyboard for the key, and nothing tried
  again.)
- The toolbar's "»" menu open when the stall begins: the desktop's keyboard
  is free within 3 s (Alt+Tab reaches the other window), and once the
  program runs again the menu has gone and the viewer, come back to, sends
  its keys. (The menu's grab held every key of the desktop for the whole
  stall.)"""

import ctypes
import os
import re
import signal
import subprocess
import time

import harness
import main_window_test
import x11_tiling_test

TITLE = "Demo \u2014 Tollivane"
OTHER = "Another program"
# How long the main thread stands still: past the watchdog's 2 to 3 s.
STALL = 5.0
# The key typed in the other window, how often, and what the host prints
# for its press should it reach the host.
TYPED = "a"
PRESSES = 5
TYPED_DOWN = "key 65 30 down"
# How the demo's host prints Tab let go.
TAB_UP = "key 9 15 up"
# How a host prints a viewer letting all its keys go (the window left).
RELEASE_ALL = "release all"
# How sign_in_host prints a session's key record: its number, the virtual
# key and the scan code, down or up.
SESSION_KEY = re.compile(r"session (\d+) key (\d+) (\d+) (down|up)$")
# The virtual keys of the keys typed, of Shift, of Left and of the Super key
# (sent as Command) as the hosts print them.
KEY_Z, KEY_X, SHIFT, LEFT, SUPER = 90, 88, 160, 37, 91

_PTRACE_SEIZE, _PTRACE_INTERRUPT, _PTRACE_DETACH = 0x4206, 0x4207, 17
_WALL = 0x40000000


class MainThreadStopped:
    """A with-block in which the main thread of the process `pid` stands
    still and its other threads run on, as in a program whose main thread
    waits on a slow disk: the thread alone is traced and stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p,
                                     ctypes.c_void_p]
        self.libc.ptrace.restype = ctypes.c_long
        self.signal = 0

    def _ptrace(self, request, data=0):
        if self.libc.ptrace(request, self.pid, None, ctypes.c_void_p(data)) != 0:
            error = ctypes.get_errno()
            raise OSError(error, "ptrace %#x: %s" % (request, os.strerror(error)))

    def __enter__(self):
        # The main thread's id is the process's.
        self._ptrace(_PTRACE_SEIZE)
        self._ptrace(_PTRACE_INTERRUPT)
        _, status = os.waitpid(self.pid, _WALL)
        if not os.WIFSTOPPED(status):
            raise AssertionError("the main thread did not stop: status %#x" % status)
        # A signal that stopped it first is delivered when it goes on.
        if status >> 16 == 0 and os.WSTOPSIG(status) != signal.SIGTRAP:
            self.signal = os.WSTOPSIG(status)
        return self

    def __exit__(self, *exc):
        self._ptrace(_PTRACE_DETACH, self.signal)


class KeyWindow:
    """Another program's window on the desktop, made by the test itself,
    that counts the keys pressed in it."""

    KEY_PRESS = 2
    KEY_PRESS_MASK = 1

    def __init__(self, desktop, title):
        self.x11 = x11 = harness._xlib()
        x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = x11.XOpenDisplay(desktop.display.encode())
        if not self.display:
            raise RuntimeError("cannot open %s" % desktop.display)
        self.window = x11.XCreateSimpleWindow(self.display, x11.XDefaultRootWindow(self.display),
                                              20, 20, 240, 160, 0, 0, 0xFFFFFF)
        x11.XStoreName(self.display, self.window, title.encode())
        x11.XSelectInput(self.display, self.window, self.KEY_PRESS_MASK)
        self.pressed = 0

        # openbox says it manages the screen before it takes the windows
        # mapped: a request to map one that comes a moment too soon is
        # lost, and the window stays unmapped. Asked again until it shows;
        # asking to map a window mapped already does nothing.
        def shown():
            x11.XMapWindow(self.display, self.window)
            x11.XFlush(self.display)
            return self.window in desktop.windows(title)
        harness.wait_until(shown, harness.WAIT_BUDGET, "the window %r shown" % title)

    def presses(self):
        """How many keys were pressed in the window so far."""
        # An XEvent: its type is its first int.
        event = (ctypes.c_long * 24)()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.byref(event))
            if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == self.KEY_PRESS:
                self.pressed += 1
        return self.pressed

    def close(self):
        self.x11.XDestroyWindow(self.display, self.window)
        self.x11.XCloseDisplay(self.display)


class DemoViewer(harness.DesktopTest):
    """The demo's viewer with Send shortcuts on (unless SEND_SHORTCUTS says
    otherwise), its host printing the input it receives, beside another
    program's window."""

    SEND_SHORTCUTS = True

    def setUp(self):
        self.other = KeyWindow(self.desktop, OTHER)
        self.addCleanup(self.other.close)
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E",
                                     "captureSystemKeys": self.SEND_SHORTCUTS})
        self.host = self.desktop.start_helper("demo_input_host", ["--demo"])
        self.addCleanup(self.end_host)
        self.assertEqual(self.host.lines.next(), "open")
        self.viewer = self.desktop.find_window(TITLE)
        self.assertEqual(self.host.lines.next(), "picture")

    def end_host(self):
        if self.host.running():
            self.host.process.terminate()
        self.host.process.wait(timeout=harness.WAIT_BUDGET)

    def activate_viewer(self):
        """The viewer active and, with Send shortcuts on, its grab taken;
        what it sent the host so far is read."""
        self.desktop.xdotool("windowactivate", "--sync", self.viewer)
        if self.SEND_SHORTCUTS:
            harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                               "the viewer's keyboard grab")
        harness.records_before_shift(self.desktop, self.host)

    def stall(self, meanwhile=None):
        """Stops the viewer's main thread for STALL seconds; once the
        watchdog has let the grab go, runs `meanwhile`."""
        began = time.monotonic()
        with MainThreadStopped(self.host.process.pid):
            harness.wait_until(lambda: not self.desktop.keyboard_grabbed(),
                               harness.WAIT_BUDGET, "the watchdog to let the grab go")
            if meanwhile is not None:
                meanwhile()
            # The stall's length is the case itself, not a wait for
            # something to happen.
            time.sleep(max(0.0, began + STALL - time.monotonic()))

    def grab_thread_ends(self):
        """Whether the viewer's process ends the keyboard grab's watchdog
        thread, which runs while a window wants the grab, within the wait
        budget."""
        tasks = "/proc/%d/task" % self.host.process.pid

        def ended():
            for task in os.listdir(tasks):
                try:
                    with open(os.path.join(tasks, task, "comm")) as f:
                        if f.read().strip() == "Tollivane grab":
                            return False
                except FileNotFoundError:
                    pass  # a thread that ended meanwhile
            return True
        try:
            harness.wait_until(ended, harness.WAIT_BUDGET, "the grab's watchdog to end")
        except AssertionError:
            return False
        return True



class ViewerThroughAStall(DemoViewer):
    """The demo's viewer left, or not, during a stall."""

    def test_after_a_stall_the_grab_comes_back_only_to_the_active_viewer(self):
        # Five times the person goes to the other window during the stall,
        # twice between them stays in the viewer.
        for run, case in enumerate(("left", "left", "stayed", "left", "left", "stayed", "left"),
                                   1):
            with self.subTest(run=run, case=case):
                self.activate_viewer()
                if case == "left":
                    self.left_during_the_stall()
                else:
                    self.stayed_through_the_stall()

    def left_during_the_stall(self):
        """Keys typed in the other window once the viewer runs again stay
        there, and the viewer lets the grab go."""
        self.stall(lambda: self.desktop.xdotool("windowactivate", "--sync", self.other.window))
        # Running again, the viewer learns that it is no longer the active
        # window and lets its keys go on the host (or takes the keyboard
        # back, as it did).
        said = []
        harness.wait_until(
            lambda: said.extend(self.host.lines.said()) or "release all" in said
            or self.desktop.keyboard_grabbed(),
            harness.WAIT_BUDGET, "the viewer to learn that it was left")
        pressed = self.other.presses()
        for _ in range(PRESSES):
            self.desktop.xdotool("key", TYPED)
        harness.wait_until(
            lambda: self.other.presses() - pressed == PRESSES or self.desktop.keyboard_grabbed(),
            harness.WAIT_BUDGET, "the keys to reach the other window")
        grabbed = self.desktop.keyboard_grabbed()
        in_other = self.other.presses() - pressed
        active = self.desktop.active_window() == self.other.window
        # A viewer that gave the grab back leaves nothing running to take it
        # again.
        quiet = not grabbed and self.grab_thread_ends()
        # Back in the viewer, whatever the host received comes before the
        # Shift's records.
        self.desktop.xdotool("windowactivate", "--sync", self.viewer)
        harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                           "the viewer's keyboard grab")
        said += harness.records_before_shift(self.desktop, self.host)
        at_host = [line for line in said if line == TYPED_DOWN]
        self.assertEqual((in_other, len(at_host), grabbed, active, quiet),
                         (PRESSES, 0, False, True, True),
                         "keys in the other window, keys at the host, the keyboard grabbed "
                         "and the other window active after them, the grab's watchdog ended")

    def stayed_through_the_stall(self):
        """The viewer has the grab back once it runs again: Alt+Tab, which
        the window manager binds, goes to the host."""
        self.stall()
        harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                           "the viewer's keyboard grab back")
        self.desktop.xdotool("key", "alt+Tab")
        self.host.lines.before(TAB_UP)
        self.assertEqual(self.desktop.active_window(), self.viewer)

def releases(lines):
    """The lines of `lines` in which a viewer let all its keys go."""
    return [line for line in lines if line.endswith(RELEASE_ALL)]


def focus_moves(desktop, first, second, moves):
    """Makes `second` and `first` active in turn, `moves` times in all,
    starting with `second`; the window manager sets the focus itself, so
    this works while the program stands still. Gives the window in front at
    the end."""
    at = first
    for move in range(moves):
        at = second if move % 2 == 0 else first
        desktop.xdotool("windowactivate", "--sync", at)
    return at


class TwoViewersThroughAStall(main_window_test.MainWindowTest):
    """Two viewers of one host (sign_in_host's sessions 1 and 2), Send
    shortcuts on in both, on openbox."""

    # The moves between the viewers during each round's stall.
    MOVES = (2, 4, 2, 4, 3)

    def setUp(self):
        super().setUp()
        self.host = self.start_host("Studio", input=True)
        self.app, main = self.start_app()
        first = self.sign_in(main, self.host)
        dialog = self.connect_to_address(main, self.host.port)
        self.desktop.key(dialog, "Return")
        self.host.lines.before("signed in")
        second = harness.wait_until(
            lambda: (lambda ids: ids[0] if ids else None)(
                [w for w in self.desktop.windows(main_window_test.VIEWER) if w != first]),
            harness.WAIT_BUDGET, "the second viewer window")
        # Which session each window shows: a Shift typed in it says.
        self.viewers = {}
        for window in (first, second):
            self.activate(window)
            self.viewers[window] = self.shift_through(window)
        self.assertEqual(sorted(self.viewers.values()), [1, 2])

    def activate(self, window):
        """The window active and the keyboard grabbed (by it, the only one of
        the program's windows that wants it)."""
        self.desktop.xdotool("windowactivate", "--sync", window)
        harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                           "the viewer's keyboard grab")

    def shift_through(self, window):
        """Presses Shift and reads the host's lines up to its release;
        gives the session it reached. The records before it are kept in
        self.said."""
        self.desktop.press_shift()
        self.said = []
        # A wait for the Shift as a whole: lines that never stop coming (a
        # viewer letting its keys go again and again) must not hold it.
        deadline = time.monotonic() + harness.WAIT_BUDGET
        while True:
            try:
                line = self.host.lines.next(max(0.0, deadline - time.monotonic()))
            except AssertionError as failure:
                raise AssertionError("%s waiting for the Shift; the last lines %r, %d releases "
                                     "of all keys" % (failure, self.said[-4:],
                                                      len(releases(self.said)))) from None
            matched = SESSION_KEY.match(line)
            if matched and int(matched[2]) == SHIFT and matched[4] == "up":
                return int(matched[1])
            self.said.append(line)

    def typed_at(self, window, key, code):
        """Types `key` three times with `window` in front; gives the
        sessions its presses reached."""
        self.desktop.xdotool("key", key, key, key)
        reached = self.shift_through(window)
        presses = [int(m[1]) for m in map(SESSION_KEY.match, self.said)
                   if m and int(m[2]) == code and m[4] == "down"]
        return presses, reached

    def test_after_a_stall_only_the_viewer_in_front_holds_the_keyboard(self):
        first, second = self.viewers
        for run, moves in enumerate(self.MOVES, 1):
            with self.subTest(run=run, moves=moves):
                self.activate(first)
                self.shift_through(first)
                with MainThreadStopped(self.app.process.pid):
                    began = time.monotonic()
                    harness.wait_until(lambda: not self.desktop.keyboard_grabbed(),
                                       harness.WAIT_BUDGET, "the watchdog to let the grab go")
                    front = focus_moves(self.desktop, first, second, moves)
                    time.sleep(max(0.0, began + STALL - time.monotonic()))
                back = second if front == first else first
                # The viewer in front, then the other one, each with its own
                # session's keys; whatever the stall left comes first.
                harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                                   "a viewer's keyboard grab back")
                in_front = self.typed_at(front, "z", KEY_Z)
                self.activate(back)
                behind = self.typed_at(back, "x", KEY_X)
                # Once the keys are typed, nothing goes on: no viewer lets
                # its keys go on its host while nobody moves.
                self.shift_through(back)
                settled = self.host.lines.pending(2.0)
                self.assertEqual(
                    (in_front, behind, len(releases(settled))),
                    (([self.viewers[front]] * 3, self.viewers[front]),
                     ([self.viewers[back]] * 3, self.viewers[back]), 0),
                    "the sessions that z typed in front and x typed in the other viewer "
                    "reached (with the Shift after them), and the releases of all keys "
                    "afterwards; the lines: %r" % settled[:20])


class TwoViewersThroughAStallOnI3(TwoViewersThroughAStall):
    """The same two viewers on i3, a window manager that tiles."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3WithKeys().__enter__()


I3_KEYS = """bindsym Mod4+Left focus left
bindsym Mod4+Right focus right
"""


class I3WithKeys(x11_tiling_test.I3Desktop):
    """i3 with its focus keys, Super+Left and Super+Right."""

    def _start_window_manager(self):
        config = self.path("i3.config")
        self.socket = self.path("i3.sock")
        with open(config, "w") as f:
            f.write(x11_tiling_test.I3_CONFIG.format(socket=self.socket) + I3_KEYS)
        harness.Desktop._start_window_manager(self, ["i3", "-c", config], "i3.log",
                                              lambda: os.path.exists(self.socket))


class BackWithI3sFocusKey(main_window_test.MainWindowTest):
    """On i3, the main window on the left and a viewer of sign_in_host
    (Send shortcuts on) on the right."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = I3WithKeys().__enter__()

    def test_a_viewer_come_back_to_with_super_right_holds_the_keyboard(self):
        host = self.start_host("Studio", input=True)
        app, main = self.start_app()
        viewer = self.sign_in(main, host)
        for run in range(1, 4):
            with self.subTest(run=run):
                self.desktop.xdotool("windowactivate", "--sync", viewer)
                harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                                   "the viewer's keyboard grab")
                with MainThreadStopped(app.process.pid):
                    began = time.monotonic()
                    harness.wait_until(lambda: not self.desktop.keyboard_grabbed(),
                                       harness.WAIT_BUDGET, "the watchdog to let the grab go")
                    self.desktop.xdotool("key", "super+Left")
                    harness.wait_until(lambda: self.desktop.active_window() == main,
                                       harness.WAIT_BUDGET, "i3 to move to the main window")
                    time.sleep(max(0.0, began + STALL - time.monotonic()))
                # The viewer learns it was left and lets the keyboard go.
                harness.wait_until(lambda: not self.desktop.keyboard_grabbed(),
                                   harness.WAIT_BUDGET, "the viewer to let the keyboard go")
                self.desktop.xdotool("key", "super+Right")
                harness.wait_until(lambda: self.desktop.active_window() == viewer,
                                   harness.WAIT_BUDGET, "i3 to move to the viewer")
                # Within a second it holds the keyboard again: Super+Left
                # goes to the host, and i3 leaves the focus where it is.
                try:
                    harness.wait_until(self.desktop.keyboard_grabbed, 1.0,
                                       "the viewer's keyboard grab")
                    held = True
                except AssertionError:
                    held = False
                self.desktop.xdotool("key", "super+Left")
                self.desktop.press_shift()
                said = host.lines.before("session 1 key %d 42 up" % SHIFT)
                lefts = [line for line in said if SESSION_KEY.match(line)
                         and int(SESSION_KEY.match(line)[2]) == LEFT]
                self.assertEqual((held, len(lefts) > 0, self.desktop.active_window() == viewer),
                                 (True, True, True),
                                 "the grab held within 1 s, Super+Left at the host, the viewer "
                                 "still in front; the host read %r" % said)


class MenuThroughAStall(DemoViewer):
    """The demo's viewer, Send shortcuts off, with its toolbar's "»" menu
    open when the stall begins, beside another program's window."""

    SEND_SHORTCUTS = False
    RUNS = 3

    def test_a_stall_with_the_menu_open_lets_the_desktops_keyboard_go(self):
        for run in range(1, self.RUNS + 1):
            with self.subTest(run=run):
                self.activate_viewer()
                before = self.desktop.windows_of_program("demo_input_host")
                x, y, width, _ = self.desktop.geometry(self.viewer)
                controls = harness.runs(self.desktop.capture(x, y + harness.BAND // 2, width, 1),
                                        harness.TOOLBAR)
                more = controls[-1]
                self.desktop.xdotool("mousemove", "--sync", x + (more[0] + more[1]) // 2,
                                     y + harness.BAND // 2)
                self.desktop.xdotool("click", "1")
                menu = harness.wait_until(
                    lambda: self.desktop.window_opened(before, "demo_input_host"),
                    harness.WAIT_BUDGET, "\u00bb's menu")
                # The menu has the keyboard.
                harness.wait_until(self.desktop.keyboard_grabbed, harness.WAIT_BUDGET,
                                   "the menu's keyboard grab")
                with MainThreadStopped(self.host.process.pid):
                    began = time.monotonic()
                    harness.wait_until(lambda: not self.desktop.keyboard_grabbed(), STALL,
                                       "the desktop's keyboard free")
                    free = time.monotonic() - began
                    # Alt+Tab reaches the window manager: the other window
                    # comes to the front.
                    self.desktop.xdotool("key", "alt+Tab")
                    harness.wait_until(lambda: self.desktop.active_window() == self.other.window,
                                       harness.WAIT_BUDGET, "Alt+Tab to reach the other window")
                    time.sleep(max(0.0, began + STALL - time.monotonic()))
                harness.wait_until(lambda: menu not in self.desktop.windows_of_program(
                    "demo_input_host"), harness.WAIT_BUDGET, "the menu to close")
                # Back in the viewer its keys reach the host again.
                self.activate_viewer()
                self.desktop.xdotool("key", "z")
                said = harness.records_before_shift(self.desktop, self.host)
                self.assertLessEqual(free, 3.0, "seconds until the desktop's keyboard was free")
                self.assertIn("key %d 44 down" % KEY_Z, said)


class MenuThroughAStallCapturing(MenuThroughAStall):
    """The same with Send shortcuts on: the viewer's own grab, which the
    menu's took over, is let go too, and comes back with the viewer."""

    SEND_SHORTCUTS = True
    RUNS = 1

if __name__ == "__main__":
    harness.main()
