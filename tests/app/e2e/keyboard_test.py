"""The keyboard does what the person meant, with real X key events (xdotool,
through XTEST):
- on the new-computer question, Tab then Return answers No: no password is
  asked and no identity is pinned (Return used to answer the accented Yes
  wherever the focus was);
- with "Send characters as typed here" on and Compose on Right Alt
  (setxkbmap -option compose:ralt), Compose ' e reaches the host as the one
  typed character "é", with no Alt pressed (it used to arrive as "'" and
  "e" with Right Alt down and up around them);
- with the same option on, Alt+F reaches the host as Alt and F (it used to
  arrive as a typed "f" alone);
- a viewer closed by the window manager's Alt+F4 (Send shortcuts off, so
  Alt reaches the host at its press and F4 the window manager) lets Alt go
  on the host before the session ends (the host used to see Alt down and
  then the end);
- a desktop's first key leaves the window manager's key bindings in place
  (openbox used to let go of them all at the first key and take them again
  one by one, and an F4 pressed meanwhile went to the viewer, which sent it
  on to the host and stayed open)."""

import json
import os
import subprocess
import sys

import harness

MAIN = "Tollivane"
ADDRESS_DIALOG = "Connect to address"
NEW_COMPUTER = "Tollivane \u2014 new computer"
PASSWORD_DIALOG = "Connect to Studio"
DEMO = "Demo \u2014 Tollivane"
# The viewer window's toolbar band above the picture.
BAND = 41
# How the host prints F4's records: the demo's viewer sends F4 as virtual
# key 115 at scan code 62.
F4 = "key 115 62 "


def keep_picture(desktop, window, name):
    """Keeps a picture of the window, when TOLLIVANE_E2E_SHOTS names a
    folder for them."""
    folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
    if not folder:
        return
    # Past the last paint of a window just shown or changed.
    picture = desktop.still(*desktop.geometry(window))
    os.makedirs(folder, exist_ok=True)
    picture.write_png(os.path.join(folder, name + ".png"))


class NewComputerQuestion(harness.DesktopTest):

    def tearDown(self):
        for app in self.desktop.apps:
            if app.running():
                if getattr(app, "lines", None) is not None and app.process.stdin:
                    app.say("quit")
                    app.finish(timeout=30)
                else:
                    app.process.kill()
                    app.process.communicate()

    def test_tab_then_return_answers_no(self):
        host = self.desktop.start_helper(
            "sign_in_host", ["--name", "Studio", "--password", "open sesame"], commands=True)
        port = int(host.lines.next(timeout=60).removeprefix("port "))
        host_id = host.lines.next().removeprefix("id ")
        host.lines.next()  # its fingerprint
        app = self.desktop.start(["--light"])
        main = self.desktop.find_window(MAIN)
        self.desktop.key(main, "ctrl+shift+k")
        dialog = self.desktop.find_window(ADDRESS_DIALOG)
        self.desktop.activate(dialog)
        self.desktop.xdotool("type", "--delay", "30", "127.0.0.1:%d" % port)
        self.desktop.key(dialog, "Return")

        question = self.desktop.find_window(NEW_COMPUTER)
        keep_picture(self.desktop, question, "new-computer")
        self.desktop.key(question, "Tab")
        keep_picture(self.desktop, question, "new-computer-tab")
        self.desktop.key(question, "Return")
        self.desktop.window_gone(NEW_COMPUTER)
        harness.wait_until(lambda: self.desktop.active_window() == main, harness.WAIT_BUDGET,
                           "the main window to have the keyboard again")
        self.assertEqual(self.desktop.windows(PASSWORD_DIALOG), [], "no password asked")
        # Whatever the answer led to, the program (which waits for its
        # settings to be saved before it ends) and then the host have done
        # it by their ends.
        self.desktop.key(main, "ctrl+q")
        app.finish()
        host.say("quit")
        said = host.lines.rest()
        host.finish()
        self.assertEqual(said, [], "nobody signed in")
        pinned = {}
        if os.path.exists(self.desktop.settings_path()):
            with open(self.desktop.settings_path()) as f:
                pinned = json.load(f).get("pinnedHosts", {})
        self.assertNotIn(host_id, pinned)
        self.assertEqual(pinned, {})


class TypedCharacters(harness.DesktopTest):
    """The demo's host with "Send characters as typed here" on prints every
    input record it receives."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        subprocess.run(["setxkbmap", "-layout", "us", "-option", "compose:ralt"],
                       env=cls.desktop.env, check=True, timeout=harness.WAIT_BUDGET)

    def setUp(self):
        self.host = self.desktop.start_helper("demo_input_host", ["--demo", "--type-characters"])
        self.assertEqual(self.host.lines.next(), "open")
        window = self.desktop.find_window(DEMO)
        self.assertEqual(self.host.lines.next(), "picture")
        self.desktop.activate(window)
        x, y, w, h = self.desktop.geometry(window)
        self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + BAND + (h - BAND) // 2)
        # The moves that took the pointer there.
        harness.records_before_shift(self.desktop, self.host)

    def tearDown(self):
        self.host.process.terminate()
        self.host.process.wait(timeout=harness.WAIT_BUDGET)

    def keys_until(self, last):
        """The host's records up to `last`, and any that follow it before
        the next key."""
        lines = []
        while last not in lines:
            lines.append(self.host.lines.next())
        return lines + harness.records_before_shift(self.desktop, self.host)

    def test_compose_on_right_alt(self):
        # xdotool presses the key that gives Multi_key: Right Alt here.
        self.desktop.xdotool("key", "Multi_key", "apostrophe", "e", "z")
        lines = self.keys_until("key 231 122 up")
        self.assertEqual(lines, ["key 231 233 down", "key 231 233 up",
                                 "key 231 122 down", "key 231 122 up"])

    def test_alt_f(self):
        self.desktop.xdotool("keydown", "alt", "key", "f", "keyup", "alt")
        lines = self.keys_until("key 164 56 up")
        self.assertEqual(lines, ["key 164 56 down", "key 70 33 down", "key 70 33 up",
                                 "key 164 56 up"])


class ClosedWithAKeyDown(harness.DesktopTest):

    def test_alt_f4_lets_alt_go_on_the_host_before_the_session_ends(self):
        # Send shortcuts off: the window manager, not the viewer, has F4.
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "E2E", "captureSystemKeys": False})
        # The pointer away from where the viewer opens, so that it sends no
        # moves: every line the host prints from Alt on is compared.
        self.desktop.xdotool("mousemove", 0, 0)
        host = self.desktop.start_helper("demo_input_host", ["--demo"])
        try:
            self.assertEqual(host.lines.next(), "open")
            window = self.desktop.find_window(DEMO)
            self.assertEqual(host.lines.next(), "picture")
            self.desktop.activate(window)
            # Whatever the viewer sends as it comes to the front.
            harness.records_before_shift(self.desktop, host)
            self.desktop.xdotool("keydown", "alt")
            self.assertEqual(host.lines.next(), "key 164 56 down")
            self.desktop.xdotool("key", "F4")
            lines = []
            try:
                self.desktop.window_gone(DEMO, timeout=10)
            except AssertionError as stayed:
                # The window stays: either the viewer had the F4 and sent
                # it on to the host, or it went nowhere the viewer saw.
                lines = harness.records_before_shift(self.desktop, host)
                if any(line.startswith(F4) for line in lines):
                    self.fail("the viewer took the F4 and sent it on to the host (%r) instead "
                              "of the window manager closing it: %s" % (lines, stayed))
                # Only the window manager missed it; a person presses it
                # again, and so does this test, saying so.
                print("F4 pressed again: the window manager missed the first, and the host did "
                      "not receive it either (it received %r): %s" % (lines, stayed),
                      file=sys.stderr)
                self.desktop.xdotool("key", "F4")
                self.desktop.window_gone(DEMO)
            # Every record the host prints arrived before its session's end;
            # the program ends with its last window.
            lines += host.lines.rest()
            self.assertEqual(lines, ["key 162 29 down", "key 162 29 up", "release all"])
        finally:
            self.desktop.xdotool("keyup", "alt")
            if host.running():
                host.process.terminate()
            host.process.wait(timeout=harness.WAIT_BUDGET)


class FirstKey(harness.DesktopTest):

    def test_the_first_key_leaves_the_window_managers_bindings_in_place(self):
        # The X server tells its clients of a new keyboard when keys start
        # coming from another of its keyboards, as they did at the first key
        # made through XTEST; openbox then lets go of every key binding and
        # takes them again one by one, and a key pressed meanwhile goes to
        # the window with the focus.
        notices = self.desktop.new_keyboard_notices(lambda: self.desktop.xdotool("key", "shift"))
        self.assertEqual(notices, 0, "the desktop's first key told its clients of a new keyboard")


if __name__ == "__main__":
    harness.main()
