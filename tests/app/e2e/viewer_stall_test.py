"""The demo's viewer holding the keyboard (Send shortcuts on), its main
thread stopped for 5 s: the keyboard grab's watchdog lets the grab go
meanwhile. A person who went to another window during the stall types there
once the program runs again: every key reaches that window and none the
host, and the viewer lets the grab go for good. (It took the grab back for
itself as it woke and kept it, the other window's title lit, until a click
into the viewer and out again.) A viewer still active through the stall has
its grab back: Alt+Tab, which the window manager binds, goes to the host."""

import ctypes
import os
import signal
import time

import harness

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


class ViewerThroughAStall(harness.DesktopTest):
    """The demo's viewer with Send shortcuts on, its host printing the input
    it receives, beside another program's window."""

    def setUp(self):
        self.other = KeyWindow(self.desktop, OTHER)
        self.addCleanup(self.other.close)
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E"})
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
        """The viewer active and its grab taken; what it sent the host so
        far is read."""
        self.desktop.xdotool("windowactivate", "--sync", self.viewer)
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


if __name__ == "__main__":
    harness.main()
