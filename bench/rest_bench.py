"""How the program rests while it is kept open over a working day: the memory
that screen pictures, transfers and viewers opened and closed leave behind,
and how often its threads wake when there is nothing to do.

The real program runs under Xvfb and openbox through the end-to-end tests'
harness, against three test hosts (sign_in_host with a 1920 x 1080 screen,
taking files and handing one out when asked) on loopback. It is driven as a
person drives it: sign-ins through the address dialog, the toolbar's Files
menu, Ctrl+Super+S, the window manager's close.

Figures, each printed as it is taken:
- wake-ups a second (voluntary context switches of all the program's
  threads, from /proc/PID/task/*/status, over WAKE_SECONDS cut into
  WAKE_WINDOWS windows: a thread that waited and woke), with each thread's
  share in each window, and beside them the involuntary switches (another
  process taking the core from a thread that could run on: the machine's
  load, not the program's waking): the main window alone before any
  viewer, one viewer on a still screen, and the main window alone after
  the viewers were opened and closed again;
- anonymous memory (/proc/PID/smaps_rollup) through five rounds of one
  minute of the day with three viewers open: texts copied both ways, a
  50 MB file each way, a picture of the screen, a fourth viewer opened and
  closed. It prints what the screen picture added in each round and what
  each round ended with.

The goals (checked at the end; the run fails when one is missed): from the
third round on, a screen picture adds at most 1 MiB; anonymous memory grows
at most 8 MiB from the end of the second round to the end of the fifth; the
main window alone after the viewers wakes at most 6 times a second; one
viewer on a still screen at most 16. Only voluntary wake-ups count for
these, and only those of the quietest window: on a busy machine the
involuntary switches grow with the load whatever the program does, and the
voluntary ones rise in some windows and not in others (see
WakeUps.judged()).

Memory is only meaningful without a sanitizer (their allocators are not the
system's): use a release build with the test helpers. Run inside a private
network namespace, as every run of the program here:

    cmake --preset release -DTOLLIVANE_TESTS=ON
    cmake --build --preset release --target tollivane sign_in_host
    unshare -rn sh -c 'ip link set lo up && \\
        TOLLIVANE_E2E_HELPERS=build/release/tests/app/e2e \\
        python3 bench/rest_bench.py build/release/app/tollivane'
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests",
                                "app", "e2e"))

import harness  # noqa: E402
import main_window_test  # noqa: E402
import viewer_window_test  # noqa: E402
from main_window_test import MAIN, NEW_COMPUTER, PASSWORD  # noqa: E402

HOSTS = ["Studio 1", "Studio 2", "Studio 3"]
SCREEN = (1920, 1080)
FILE_BYTES = 50 * 1000 * 1000
ROUNDS = 5
WAKE_SECONDS = float(os.environ.get("TOLLIVANE_REST_SECONDS", "30"))
# The windows WAKE_SECONDS is cut into for the wake-up goals.
WAKE_WINDOWS = 3
# How long the program's threads must stay the same before a figure is
# read: what the last step started (a flush, a save, a closing connection)
# has ended by then.
SETTLE = 1.0
# A viewer's screen counts as still once its picture has been shown this
# long: past the 3 s for which a viewer just opened keeps its status line's
# message and its held-back showing.
STILL_AFTER = 5.0

MIB = 1024 * 1024


def viewer_title(host):
    return host + " \u2014 Tollivane"


# What /proc tells of a process.

def anonymous(pid):
    """The process's anonymous memory in bytes, from smaps_rollup."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Anonymous:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no Anonymous line in smaps_rollup")


def settled(pid):
    """Returns once the program's threads have stayed the same for SETTLE
    seconds."""
    harness.steady(lambda: frozenset(os.listdir("/proc/%d/task" % pid)), SETTLE,
                   harness.WAIT_BUDGET, "the program's threads to settle")


def switches(pid):
    """Each thread's name and context switches, voluntary and involuntary,
    by thread id."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        fields = {}
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
        except OSError:
            continue  # ended meanwhile
        found[tid] = (fields["Name"], int(fields["voluntary_ctxt_switches"]),
                      int(fields["nonvoluntary_ctxt_switches"]))
    return found


class WakeUps:
    """The program's context switches a second over a span of time cut
    into windows of equal length: voluntary (wake-ups: a thread that waited
    and woke) and involuntary, in all and by thread name (a name shared by
    several threads is summed; a thread that starts meanwhile counts from
    zero, one that ends is left out of the window it ended in)."""

    def __init__(self, pid, seconds, windows):
        self.window_seconds = seconds / windows
        # Per window: {name: [wake-ups, involuntary, threads]}.
        self.windows = []
        before = switches(pid)
        for _ in range(windows):
            time.sleep(self.window_seconds)
            after = switches(pid)
            by_name = {}
            for tid, (name, voluntary, involuntary) in after.items():
                _, was_voluntary, was_involuntary = before.get(tid, (name, 0, 0))
                share = by_name.setdefault(name, [0, 0, 0])
                share[0] += voluntary - was_voluntary
                share[1] += involuntary - was_involuntary
                share[2] += 1
            self.windows.append(by_name)
            before = after

    def rates(self, window, column):
        """Each thread name's rate a second in `window` (an index), of
        wake-ups (column 0) or involuntary switches (1)."""
        return {name: figures[column] / self.window_seconds
                for name, figures in self.windows[window].items()}

    def total(self, window, column=0):
        return sum(self.rates(window, column).values())

    def whole(self, column=0):
        """The rate over the whole span, in all."""
        return sum(self.total(w, column) for w in range(len(self.windows))) / len(self.windows)

    def judged(self):
        """What a goal is judged by: the wake-ups a second of the quietest
        window. On a busy machine the same still screen wakes the
        program's threads more in some windows than in others (15.1, 16.0
        and 15.9 a second for one viewer in one run at a load of 8, whose
        30 s then read 15.7); a timer or a loop the program adds wakes it
        in every window."""
        return min(self.total(w) for w in range(len(self.windows)))


def print_wake_ups(what, figures):
    windows = range(len(figures.windows))
    print("wake-ups a second, %s: %.1f judged, the least of %d windows of %.0f s (%s); "
          "%.1f over the %.0f s (and %.1f involuntary switches)" % (
              what, figures.judged(), len(figures.windows), figures.window_seconds,
              ", ".join("%.1f" % figures.total(w) for w in windows), figures.whole(),
              figures.window_seconds * len(figures.windows), figures.whole(1)))
    names = set().union(*(window.keys() for window in figures.windows))
    wakes = {name: [figures.rates(w, 0).get(name, 0.0) for w in windows] for name in names}
    forced = {name: sum(figures.rates(w, 1).get(name, 0.0) for w in windows) / len(windows)
              for name in names}
    threads = {name: max(window.get(name, [0, 0, 0])[2] for window in figures.windows)
               for name in names}
    print("    %-18s %8s %18s %12s" % ("thread", "wake-ups", "in each window", "involuntary"))
    for name in sorted(names, key=lambda n: -sum(wakes[n])):
        print("    %-18s %8.2f %18s %12.2f%s" % (
            name, sum(wakes[name]) / len(windows), " ".join("%5.1f" % r for r in wakes[name]),
            forced[name], "  (%d threads)" % threads[name] if threads[name] > 1 else ""))
    sys.stdout.flush()


class Day:
    """One program, three hosts, and the steps of the day's minute."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.hosts = []
        self.file = desktop.path("Survey.bin")
        with open(self.file, "wb") as f:
            for _ in range(FILE_BYTES // MIB):
                f.write(os.urandom(MIB))
            f.write(os.urandom(FILE_BYTES % MIB))
        self.downloads = os.path.join(desktop.env["HOME"], "Downloads")

    # Hosts.

    def start_hosts(self):
        for name in HOSTS:
            host = self.desktop.start_helper(
                "sign_in_host", ["--name", name, "--password", PASSWORD, "--input",
                                 "--screen", "%dx%d" % SCREEN, "--files"], commands=True)
            host.name = name
            host.port = int(self.line(host, "port ")[len("port "):])
            self.line(host, "id ")
            self.line(host, "fingerprint ")
            host.say("offer " + self.file)
            self.hosts.append(host)

    def line(self, host, prefix):
        """Reads the host's lines up to the first that starts with `prefix`
        and gives it; what the host printed of input before it is passed
        over."""
        while True:
            line = host.lines.next()
            if line.startswith(prefix):
                return line

    # The program.

    def start(self):
        self.desktop.write_settings({"deviceId": "0123456789abcdef0123456789abcdef",
                                     "displayName": "Desk"})
        self.app = self.desktop.start(["--light"])
        self.main = self.desktop.find_window(MAIN)
        self.pid = self.app.process.pid

    # The main window's tests' own steps.
    window = main_window_test.MainWindowTest.window
    type_into = main_window_test.MainWindowTest.type_into
    connect_to_address = main_window_test.MainWindowTest.connect_to_address

    def connect(self, host, first):
        """Signs in to `host` by its address (the first time: its identity
        trusted and the password typed) and gives the new viewer window,
        once it shows the host's picture."""
        before = set(self.desktop.windows(viewer_title(host.name)))
        dialog = self.connect_to_address(self.main, host.port)
        self.desktop.key(dialog, "Return")
        if first:
            self.desktop.key(self.window(NEW_COMPUTER), "Return")
            asked = self.window("Connect to " + host.name)
            self.type_into(asked, PASSWORD)
            self.desktop.key(asked, "Return")
        self.line(host, "signed in")
        window = harness.wait_until(
            lambda: (set(self.desktop.windows(viewer_title(host.name))) - before or {None}).pop(),
            harness.WAIT_BUDGET, "the viewer of " + host.name)
        self.line(host, "picture ")
        return window

    def close(self, window, host):
        self.desktop.close(window)
        self.line(host, "ended")
        harness.wait_until(lambda: window not in self.desktop.windows(viewer_title(host.name)),
                           harness.WAIT_BUDGET, "the viewer to close")

    def files_menu(self, window, keys):
        """Opens the viewer's Files menu and picks an entry with `keys`."""
        self.desktop.activate(window)
        x, y, _, _ = self.desktop.geometry(window)
        buttons = harness.wait_until(lambda: viewer_window_test.ViewerWindow.buttons(self, window),
                                     harness.WAIT_BUDGET, "the viewer's toolbar")
        left, right = buttons[-2]
        before = set(self.desktop.windows_of_program())
        self.desktop.xdotool("mousemove", x + (left + right) // 2,
                             y + viewer_window_test.BAND // 2, "click", 1)
        self.desktop.menu_with_keyboard(before)
        self.desktop.xdotool("key", *keys)

    # The steps of the day's minute.

    def texts(self, number):
        """Each host copies a text, which the program puts on this desktop's
        clipboard and hands on to the other two hosts."""
        for host in self.hosts:
            text = "minute %d, copied on %s" % (number, host.name)
            host.say("clipboard " + text)
            self.line(host, "copied")
            for other in self.hosts:
                if other is not host:
                    self.wait_for(other, " clipboard " + text)

    def send_file(self, window, host):
        """Files > Send files..., the test file typed into the chooser."""
        self.files_menu(window, ["Down", "Return"])
        chooser = self.desktop.find_window("Send files to " + host.name)
        self.desktop.keyboard_in(chooser)
        self.desktop.xdotool("type", "--delay", "10", self.file)
        self.desktop.xdotool("key", "Return")
        self.wait_for(host, " received")

    def get_file(self, window, host):
        """Files > Get files...: the host answers with the test file."""
        self.files_menu(window, ["Down", "Down", "Down", "Return"])
        self.wait_for(host, " sent")
        harness.wait_until(lambda: os.path.exists(os.path.join(self.downloads, "Survey.bin")),
                           harness.WAIT_BUDGET, "the file in Downloads")

    def wait_for(self, host, ending):
        while True:
            line = host.lines.next(timeout=300)
            if line.startswith("session ") and line.endswith(ending):
                return line
            if " failed " in line:
                raise AssertionError("%s: %s" % (host.name, line))

    def picture(self, window):
        """Ctrl+Super+S, and the picture in Downloads."""
        def saved():
            return [n for n in os.listdir(self.downloads) if n.endswith(".png")] \
                if os.path.isdir(self.downloads) else []
        self.desktop.key(window, "ctrl+super+s")
        harness.wait_until(saved, harness.WAIT_BUDGET, "the screen picture")

    def tidy(self):
        """What came in is removed, so the disk holds one of each."""
        for name in os.listdir(self.downloads) if os.path.isdir(self.downloads) else []:
            os.remove(os.path.join(self.downloads, name))
        for host in self.hosts:
            host.say("tidy")
            self.line(host, "tidied")


def main():
    harness.PROGRAM = os.path.abspath(sys.argv[1])
    if "TOLLIVANE_E2E_HELPERS" not in os.environ:
        sys.exit("TOLLIVANE_E2E_HELPERS must name the folder of the test helpers")
    with harness.Desktop(1920, 1200) as desktop:
        try:
            return run(desktop)
        except BaseException:
            # What the screen showed when a step failed, for a person to see.
            folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
            if folder:
                os.makedirs(folder, exist_ok=True)
                desktop.capture().write_png(os.path.join(folder, "rest-bench-failed.png"))
            raise


def run(desktop):
    failures = []
    day = Day(desktop)
    day.start_hosts()
    day.start()
    settled(day.pid)
    print_wake_ups("the main window alone before any viewer",
                   WakeUps(day.pid, WAKE_SECONDS, WAKE_WINDOWS))

    first = day.connect(day.hosts[0], True)
    time.sleep(STILL_AFTER)
    settled(day.pid)
    grabbed = desktop.keyboard_grabbed()
    still = WakeUps(day.pid, WAKE_SECONDS, WAKE_WINDOWS)
    print_wake_ups("one viewer on a still screen (%s)" % (
        "holding the keyboard grab" if grabbed else "no keyboard grab"), still)
    if still.judged() > 16:
        failures.append("one viewer on a still screen woke %.1f times a second" % still.judged())
    day.connect(day.hosts[1], True)
    day.connect(day.hosts[2], True)

    ends = []
    for number in range(1, ROUNDS + 1):
        start = anonymous(day.pid)
        day.texts(number)
        day.send_file(first, day.hosts[0])
        day.get_file(first, day.hosts[0])
        settled(day.pid)
        before = anonymous(day.pid)
        day.picture(first)
        settled(day.pid)
        after = anonymous(day.pid)
        fourth = day.connect(day.hosts[0], False)
        day.close(fourth, day.hosts[0])
        day.tidy()
        settled(day.pid)
        end = anonymous(day.pid)
        ends.append(end)
        print("round %d: anonymous %.1f MiB at the start, %.1f before the picture, "
              "%.1f after it (%+.1f), %.1f at the end" % (
                  number, start / MIB, before / MIB, after / MIB, (after - before) / MIB,
                  end / MIB))
        sys.stdout.flush()
        if number >= 3 and after - before > MIB:
            failures.append("round %d: the picture added %.1f MiB"
                            % (number, (after - before) / MIB))
    growth = ends[-1] - ends[1]
    print("anonymous memory from the end of round 2 to the end of round %d: %+.1f MiB"
          % (ROUNDS, growth / MIB))
    if growth > 8 * MIB:
        failures.append("anonymous memory grew %.1f MiB" % (growth / MIB))

    for host in day.hosts:
        for window in desktop.windows(viewer_title(host.name)):
            day.close(window, host)
    settled(day.pid)
    alone = WakeUps(day.pid, WAKE_SECONDS, WAKE_WINDOWS)
    print_wake_ups("the main window alone after the viewers", alone)
    if alone.judged() > 6:
        failures.append("the main window alone woke %.1f times a second" % alone.judged())

    desktop.key(day.main, "ctrl+q")
    day.app.finish()
    for host in day.hosts:
        host.say("quit")
        host.finish()
    for failure in failures:
        print("missed: " + failure)
    print("goals met" if not failures else "GOALS MISSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
