"""Runs the real tollivane program the way a person does: on an X server
(Xvfb) with a window manager (openbox), driven with xdotool and looked at
through its own --screenshot, xwininfo, xprop and pictures of the screen.

Every run refuses to start outside a private network namespace (only "lo"),
and gives the program a throw-away HOME, configuration and runtime folder.

    import harness

    class MyTest(harness.DesktopTest):
        def test_something(self):
            app = self.desktop.start(["--dark"])
            window = self.desktop.find_window("Tollivane")
            self.desktop.key(window, "ctrl+q")
            self.assertEqual(app.finish().code, 0)

    if __name__ == "__main__":
        harness.main()

A test file is run as `python3 file.py <path of tollivane>`.
"""

import array
import ctypes
import ctypes.util
import fcntl
import json
import os
import queue
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

# Set by main() from the command line.
PROGRAM = None

# How long a test waits for the X server, the window manager or the program
# before it gives up. Such waits end as soon as their condition holds, so the
# budget costs nothing when all is well; it is generous because a machine
# under load can take many times longer than usual.
WAIT_BUDGET = 60

# How long a picture kept for a person to look at must stay the same to count
# as drawn: shorter than the half of a text cursor's blink (Qt's default
# blink is 1 s, 0.5 s on and 0.5 s off), so a field with the cursor in it
# still gives still moments; only such pictures wait for it, never a check.
STILL = 0.2

# The fontconfig configuration the program draws with in every test: only
# the DejaVu faces that scripts/setup installs.
TEST_FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                          "fonts", "fonts.conf")

# The viewer's toolbar band above its picture, the toolbar's grey in the
# light look and the padding at each end of its row.
BAND = 41
TOOLBAR = (243, 243, 243)
PADDING = 8
# The test hosts' picture (the demo's and sign_in_host's): this colour
# everywhere but a 64 x 64 block at its top left, whose pixel (x, y) is red
# 32, green 4y, blue 4x.
PICTURE = (192, 128, 64)
# What the test hosts print for the left Shift pressed and let go.
SHIFT_DOWN = "key 160 42 down"
SHIFT_UP = "key 160 42 up"


def in_private_network():
    """Whether this process sees no network interface but loopback (read from
    /proc, which follows the namespace; /sys may be the host's)."""
    with open("/proc/self/net/dev") as f:
        names = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return names == ["lo"]


def _end_with_this_process():
    """Run in each child before it starts: the kernel sends it SIGTERM when
    the harness ends, however it ends (a time-out's kill included), so no X
    server or program is left running."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


_XLIB = []


class OffScreen(ValueError):
    """A picture asked of a part that reaches past the screen."""


def _xlib():
    """Xlib through ctypes, with the prototypes the harness calls, loaded once."""
    if not _XLIB:
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
        x11.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong,
                                        ctypes.c_ulong]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _XLIB.append(x11)
    return _XLIB[0]


def assert_within(test, frame, size, what):
    """Fails `test` unless `frame` (x, y, width, height) lies wholly on an
    area of `size` (width, height) whose corner is the origin."""
    x, y, width, height = frame
    test.assertGreaterEqual(x, 0, what)
    test.assertGreaterEqual(y, 0, what)
    test.assertLessEqual(x + width, size[0], what)
    test.assertLessEqual(y + height, size[1], what)


def wait_until(condition, timeout, what):
    """Polls `condition` until it returns something true; fails after
    `timeout` seconds with `what` in the message."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(0.05)


def wait_for(probe, accept, timeout, what):
    """Polls `probe` until `accept` takes what it returned, and returns that;
    fails after `timeout` seconds with `what` and the last value seen."""
    last = []

    def accepted():
        last[:] = [probe()]
        return accept(last[0])
    try:
        wait_until(accepted, timeout, what)
    except AssertionError as error:
        raise AssertionError("%s; last seen: %r" % (error, last[0] if last else None)) from None
    return last[0]


def steady(look, settle, timeout, what):
    """Calls `look` again and again until it has given the same true value
    for `settle` seconds, and returns that; fails after `timeout` seconds
    with `what` in the message. For what has no event to wait for: the last
    paint of a window that has just changed its size, say."""
    last = []

    def same():
        value, now = look(), time.monotonic()
        if not value or not last or last[0] != value:
            last[:] = [value, now]
            return False
        return now - last[1] >= settle
    wait_until(same, timeout, what)
    return last[0]


def runs(row, background, least=20):
    """The runs of at least `least` pixels of another colour than
    `background` along the first row of the Picture `row`, as (start, end):
    the controls of a toolbar."""
    found, start = [], None
    for column in range(row.width + 1):
        inside = column < row.width and row.pixel(column, 0) != background
        if inside and start is None:
            start = column
        elif not inside and start is not None:
            if column - start >= least:
                found.append((start, column))
            start = None
    return found


def viewer_look(capture, frame):
    """What the viewer whose content lies at `frame` (x, y, width, height)
    shows, seen through `capture` (x, y, width, height: a Picture of the
    screen there): the colours at both ends of its toolbar's row, the
    toolbar's controls, the rows of the picture down its middle (from the
    band's bottom) and the picture's columns across its middle row."""
    x, y, width, height = frame
    row = capture(x, y + BAND // 2, width, 1)
    column = capture(x + width // 2, y + BAND, 1, height - BAND)
    drawn = [i for i in range(column.height) if column.pixel(0, i) == PICTURE]
    across = []
    if drawn:
        # The middle row, below the block in the picture's corner.
        middle = capture(x, y + BAND + (drawn[0] + drawn[-1]) // 2, width, 1)
        across = [i for i in range(width) if middle.pixel(i, 0) == PICTURE]
    return (row.pixel(0, 0), row.pixel(width - 1, 0)), runs(row, TOOLBAR), drawn, across


def assert_fits(test, capture, frame, host_screen, what):
    """Fails `test` unless the viewer whose content lies at `frame` shows
    all of itself: its toolbar spans it, padding at both ends, and ends with
    its last control "»" inside it, and the picture of a `host_screen`
    (width, height) fits it, centred both ways. A viewer laid out wider than
    its window or tile is cut at the right edge, its toolbar's end and its
    picture's right part out of sight."""
    ends, controls, drawn, across = viewer_look(capture, frame)
    width, height = frame[2:]
    where = "%s: the viewer at %r" % (what, frame)
    test.assertEqual(ends, (TOOLBAR, TOOLBAR), "%s: the toolbar's padding at both ends" % where)
    test.assertTrue(controls, "%s: no toolbar controls" % where)
    last = controls[-1]
    test.assertLessEqual(last[1], width - PADDING,
                         "%s: the last control %r runs past the window" % (where, last))
    test.assertLessEqual(last[1] - last[0], 40,
                         "%s: the last control %r is \u00bb" % (where, last))
    test.assertTrue(drawn and across, "%s: no picture" % where)
    test.assertEqual(len(across), across[-1] + 1 - across[0],
                     "%s: the picture's middle row %r unbroken" % (where, across))
    expected = min(width, (height - BAND) * host_screen[0] / host_screen[1])
    test.assertLessEqual(abs(len(across) - expected), 2,
                         "%s: the picture %d wide, %d expected" % (where, len(across), expected))
    test.assertLessEqual(abs(across[0] - (width - 1 - across[-1])), 1,
                         "%s: the picture across %d-%d centred" % (where, across[0], across[-1]))
    test.assertLessEqual(abs(drawn[0] - (height - BAND - 1 - drawn[-1])), 1,
                         "%s: the picture down %d-%d centred" % (where, drawn[0], drawn[-1]))


def records_before_shift(desktop, host):
    """The input records that the test host `host` (one that prints them)
    receives before a Shift pressed and let go now on `desktop` (through its
    press_shift()), whose own records are read too. A viewer sends its
    records in the order of the events they come from, so these are all it
    sent before the Shift: what came of the test's last steps, without a
    wait for more that may never come. The viewer must have the keyboard
    and send keys as keys."""
    desktop.press_shift()
    lines = host.lines.before(SHIFT_UP)
    if lines[-1:] != [SHIFT_DOWN]:
        raise AssertionError("the Shift's records came as %r" % lines)
    return lines[:-1]


class Popup:
    """A popup that has the keyboard, as demo_input_host --report-popup
    reports it: its entries (a menu's, or a list's rows) and the one marked
    (None when none is)."""

    def __init__(self, line):
        fields = line.split("\t")[1:]
        self.entries = [field[1:] if field.startswith(">") else field for field in fields]
        marked = [field[1:] for field in fields if field.startswith(">")]
        self.marked = marked[0] if marked else None

    def __repr__(self):
        return "popup %r, %r marked" % (self.entries, self.marked)


def popup_with_keyboard(host, accept, what, timeout=WAIT_BUDGET):
    """Waits until keys go to a popup of the program that `host` runs (a
    demo_input_host with --report-popup) and `accept` takes it (a Popup);
    gives it. A key sent before that goes elsewhere: a menu opened by a
    click is Qt's active popup only once the program has taken the click,
    whatever the screen shows by then. Read from the host's latest report,
    so its lines stay as they were for its other readers."""
    def seen():
        line = host.lines.latest("popup")
        return Popup(line) if line is not None and line != "popup none" else None
    return wait_for(seen, lambda popup: popup is not None and accept(popup), timeout,
                    "%s with the keyboard" % what)


def no_popup(host, what, timeout=WAIT_BUDGET):
    """Waits until keys go to no popup of the program `host` runs (see
    popup_with_keyboard()): the popup has closed."""
    wait_for(lambda: host.lines.latest("popup"), lambda line: line in (None, "popup none"),
             timeout, "%s to close" % what)


def in_notice_red(pixel):
    """Whether the (r, g, b) `pixel` is of the red a host's notice is
    written in on the viewer's toolbar."""
    r, g, b = pixel
    return r > 150 and g < 110 and b < 110 and r - g > 80


class Result:
    """How a run of the program ended."""

    def __init__(self, code, out, err, seconds):
        self.code = code
        self.out = out
        self.err = err
        self.seconds = seconds

    def __repr__(self):
        return "exit %s after %.2f s, stdout %r, stderr %r" % (
            self.code, self.seconds, self.out, self.err[-2000:])


class App:
    """A running program."""

    def __init__(self, process, started):
        self.process = process
        self.started = started

    def running(self):
        return self.process.poll() is None

    def say(self, line):
        """Writes one line to the program's standard input."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self, timeout=WAIT_BUDGET):
        """Waits for the program to end; kills it after `timeout` seconds."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError("the program did not end within %s s: %r" % (timeout, err[-2000:]))
        return Result(self.process.returncode, out, err, time.monotonic() - self.started)


class Lines:
    """The lines a running program prints, read as they come."""

    def __init__(self, stream):
        self._queue = queue.Queue()
        # A descriptor of the reader's own: the stream's is closed when the
        # program's owner reads it to its end (communicate()), and its number
        # may then be given to the next program's pipe while the reader
        # still waits on it.
        self._fd = os.dup(stream.fileno())
        # Set while the reader has queued every line it read and waits for
        # more bytes: see said().
        self._waiting = threading.Event()
        self._ended = False
        # The last line of each kind (its first word) the reader has read:
        # see latest().
        self._latest = {}
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        # The descriptor itself, not the stream's buffer: said() asks the
        # pipe how much is still unread, which a buffer would hide. Bytes
        # stay in the pipe until the reader has stopped waiting.
        rest = b""
        while True:
            self._waiting.set()
            select.select([self._fd], [], [])
            self._waiting.clear()
            data = os.read(self._fd, 65536)
            if not data:
                break
            *lines, rest = (rest + data).split(b"\n")
            for line in lines:
                text = line.decode(errors="replace")
                self._latest[text.split(None, 1)[0] if text.strip() else ""] = text
                self._queue.put(text)
        if rest:
            self._queue.put(rest.decode(errors="replace"))
        self._queue.put(None)
        self._ended = True
        self._waiting.set()
        os.close(self._fd)

    def _unread(self):
        """How many bytes the pipe holds that the reader has not read."""
        count = array.array("i", [0])
        try:
            fcntl.ioctl(self._fd, termios.FIONREAD, count)
        except OSError:
            return 0  # closed by the reader at the end: it has read it all
        return count[0]

    def next(self, timeout=WAIT_BUDGET):
        """The next line; fails after `timeout` seconds or at the end."""
        try:
            line = self._queue.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no line within %s s" % timeout)
        if line is None:
            raise AssertionError("the program ended")
        return line

    def take(self, count, timeout=WAIT_BUDGET):
        return [self.next(timeout) for _ in range(count)]

    def before(self, line, timeout=WAIT_BUDGET):
        """The lines up to `line`, which is read too and left out; fails
        after `timeout` seconds or at the end."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            try:
                next_line = self.next(max(0.0, deadline - time.monotonic()))
            except AssertionError as failure:
                raise AssertionError("%s waiting for %r; before it came %r"
                                     % (failure, line, lines)) from None
            if next_line == line:
                return lines
            lines.append(next_line)

    def rest(self, timeout=WAIT_BUDGET):
        """The lines up to the end of the output; fails when it has not
        ended after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("the output did not end within %s s; it said %r"
                                     % (timeout, lines))
            if line is None:
                return lines
            lines.append(line)

    def said(self):
        """The lines printed before this call and not read yet, without a
        wait for more: once the pipe holds no unread byte and, after that,
        the reader waits for more, every line printed before the call is in
        the queue. (A line printed meanwhile may come too.) The end of the
        output is left for next() and rest() to find."""
        # In this order: a byte the reader took from the pipe was taken
        # after it stopped waiting, and it waits again only once the lines
        # are queued.
        def caught_up():
            return self._ended or (self._unread() == 0 and self._waiting.is_set())
        wait_until(caught_up, WAIT_BUDGET, "the program's output to be read")
        return self._queued_by(time.monotonic())

    def latest(self, kind):
        """The last line the program printed that begins with the word
        `kind`, whether it was taken from the queue or not, or None: for a
        state the program reports at each change (see popup_with_keyboard()),
        which other readers of the lines may pass over."""
        return self._latest.get(kind)

    def pending(self, settle):
        """The lines that arrive within `settle` seconds and no more: for a
        time the program itself keeps (a poll's period, say), never to wait
        for something to come or not to come."""
        return self._queued_by(time.monotonic() + settle)

    def _queued_by(self, deadline):
        """The lines queued by `deadline`, a monotonic time; the end of the
        output is left for next() and rest() to find."""
        lines = []
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return lines
            if line is None:
                self._queue.put(None)
                return lines
            lines.append(line)


class Picture:
    """An RGB picture: from a PNG file the program wrote, or of the screen."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # one bytes object of width * 3 per row

    def __eq__(self, other):
        return (isinstance(other, Picture) and (self.width, self.height, self.rows)
                == (other.width, other.height, other.rows))

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    @staticmethod
    def read_png(path):
        """Reads an 8-bit RGB or RGBA, non-interlaced PNG (what Qt writes)."""
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("%s is not a PNG file" % path)
        pos, idat, header = 8, b"", None
        while pos < len(data):
            (length,) = struct.unpack(">I", data[pos:pos + 4])
            kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
        width, height, depth, colour, _, _, interlace = header
        if depth != 8 or colour not in (2, 6) or interlace:
            raise ValueError("unsupported PNG layout %r" % (header,))
        step = 3 if colour == 2 else 4
        raw, stride = zlib.decompress(idat), width * step
        rows, previous = [], bytearray(stride)
        for y in range(height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                up = previous[i]
                corner = previous[i - step] if i >= step else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + up) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    nearest = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                    line[i] = (line[i] + nearest) & 0xFF
            previous = line
            rows.append(bytes(line) if step == 3 else bytes(
                b for j in range(width) for b in line[4 * j:4 * j + 3]))
        return Picture(width, height, rows)

    @staticmethod
    def read_ppm(path):
        """Reads a binary PPM file of 8-bit channels (what grim writes with
        -t ppm): raw rows, read far faster than a PNG's filtered ones."""
        with open(path, "rb") as f:
            data = f.read()
        # The magic number, width, height and largest value, each followed
        # by one blank; the rows follow the last.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("%s is not an 8-bit binary PPM file" % path)
        width, height = int(fields[1]), int(fields[2])
        stride = 3 * width
        rows = [data[pos + y * stride:pos + (y + 1) * stride] for y in range(height)]
        return Picture(width, height, rows)

    def write_png(self, path):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        raw = b"".join(b"\x00" + row for row in self.rows)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def _channel(mask):
    """The shift and width of the bits `mask` picks out of a pixel."""
    shift = (mask & -mask).bit_length() - 1
    return shift, (mask >> shift).bit_length()


def _rgb_rows(data, stride, bits, masks, width, height):
    """Rows of 8-bit R, G, B from an XImage's pixels (least significant byte
    first): 32-bit pixels of 8-bit channels as they are, others (16 bits a
    pixel, or 10-bit channels) each channel's top 8 bits, its 5 or 6 bits
    repeated to fill them."""
    if bits == 32 and masks == (0xFF0000, 0xFF00, 0xFF):
        rows = []
        for line in range(height):
            bgrx = data[line * stride:line * stride + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
            rows.append(bytes(rgb))
        return rows
    if bits not in (16, 32):
        raise RuntimeError("unexpected %d bits per pixel" % bits)
    size = bits // 8
    channels = [_channel(mask) for mask in masks]
    rows = []
    for line in range(height):
        row = data[line * stride:line * stride + size * width]
        rgb = bytearray(3 * width)
        for x in range(width):
            pixel = int.from_bytes(row[size * x:size * x + size], "little")
            for i, (shift, span) in enumerate(channels):
                value = (pixel >> shift) & ((1 << span) - 1)
                if span >= 8:
                    value >>= span - 8
                else:
                    value = (value << (8 - span)) | (value >> (2 * span - 8))
                rgb[3 * x + i] = value
        rows.append(bytes(rgb))
    return rows


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XkbAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("time", ctypes.c_ulong), ("xkb_type", ctypes.c_int),
                ("device", ctypes.c_uint)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessageEvent), ("xkb", _XkbAnyEvent),
                ("pad", ctypes.c_long * 24)]


class Desktop:
    """An Xvfb display with a window manager on it, openbox unless a
    subclass starts another, and the program's throw-away folders. Use it in
    a with-block, or through DesktopTest."""

    def __init__(self, width=1280, height=1024, depth=24, screen=0):
        """A screen of `width` x `height` pixels, `depth` bits deep. With a
        `screen` above 0 the X server has that many more screens before it,
        alike, and the desktop (the window manager, the program, pictures of
        the screen) is on the last, as DISPLAY=:N.`screen` gives it."""
        self.width = width
        self.height = height
        self.depth = depth
        self.screen = screen

    def __enter__(self):
        if not in_private_network():
            raise RuntimeError("refusing to run the program outside a private network namespace "
                               "(run it under scripts/test or unshare -rn)")
        self.folder = tempfile.mkdtemp(prefix="tollivane-e2e.")
        self.apps = []
        read_end, write_end = os.pipe()
        screens = []
        for number in range(self.screen + 1):
            screens += ["-screen", str(number),
                        "%dx%dx%d" % (self.width, self.height, self.depth)]
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end)] + screens + ["-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_end_with_this_process)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            # Xvfb writes its display number once it accepts clients.
            ready, _, _ = select.select([f], [], [], WAIT_BUDGET)
            number = f.readline().strip() if ready else ""
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number + ("." + str(self.screen) if self.screen else "")
        self.env = self._environment()
        self.window_manager = None
        try:
            self._start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start_window_manager(self, command=("openbox",), log="openbox.log", ready=None):
        """Starts the window manager `command`, its output kept in `log` of
        the desktop's folder, and returns once it holds the screen and
        `ready`, when given, says it is ready too. A desktop with another
        window manager passes its own."""
        # The first key made through XTEST switches the X server's keyboard
        # from Xvfb's own to the XTEST one, and the server tells its clients
        # of a new keyboard. openbox answers that by letting go of all its
        # key bindings and taking them again one by one, two round trips
        # each; a key pressed meanwhile reaches the window with the focus
        # instead. Under load a test's Alt+F4, Alt being its first key, now
        # and then lost its F4 to the program, and nothing closed. So
        # that first key goes before the window manager starts, while a
        # connection of the harness keeps the server from resetting (and
        # forgetting it) until the window manager holds the screen. Without
        # that connection the server also reset whenever an xprop below, its
        # only client, ended: an openbox starting meanwhile gave up (5 of 120
        # starts on a busy machine) and an xprop hung past 10 s (4 of 120).
        self.window_manager_log = self.path(log)
        x11 = _xlib()
        held = x11.XOpenDisplay(self.display.encode())
        if not held:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            self.xdotool("key", "shift")
            self._start_until_ready(command, ready)
        finally:
            x11.XCloseDisplay(held)

    def _start_until_ready(self, command, ready):
        # On a busy machine openbox now and then gives up during its start
        # (it then exits); a new one is started until it holds the screen.
        starts = 0
        deadline = time.monotonic() + WAIT_BUDGET
        while True:
            if self.window_manager is None or self.window_manager.poll() is not None:
                if starts == 3:
                    break
                starts += 1
                with open(self.window_manager_log, "ab") as out:
                    self.window_manager = subprocess.Popen(command, env=self.env,
                                                           stdout=out, stderr=out,
                                                           preexec_fn=_end_with_this_process)
            if ("window id" in self._run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
                    and (ready is None or ready())):
                return
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        with open(self.window_manager_log, errors="replace") as f:
            said = f.read().strip()
        raise AssertionError("the window manager did not start (%d starts; it said: %s)"
                             % (starts, said or "nothing"))

    def __exit__(self, *exc):
        # A failed test may leave its program running: what it printed
        # says what it was doing.
        for app in self.apps:
            if app.running():
                app.process.kill()
                _, err = app.process.communicate()
                if err:
                    print("a program still running at the end printed:\n" + err[-4000:],
                          file=sys.stderr)
        for process in (self.window_manager, self.xvfb):
            if process is None:
                continue
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _environment(self):
        env = dict(os.environ)
        home = os.path.join(self.folder, "home")
        env.update({
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
            "TOLLIVANE_CONFIG_DIR": os.path.join(self.folder, "config"),
            "TMPDIR": os.path.join(self.folder, "tmp"),
            "QT_QPA_PLATFORM": "xcb",
        })
        # For a sanitizer build: the system libraries' own leaks are not ours.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env.setdefault("LSAN_OPTIONS", "suppressions=" + suppressions)
        # The tests' own fonts, whatever the machine has: sizes and pictures
        # follow the font. A copy, which a program run with the source tree
        # out of its reach still reads.
        fonts = os.path.join(self.folder, "fonts.conf")
        shutil.copy(TEST_FONTS, fonts)
        env["FONTCONFIG_FILE"] = fonts
        # An X11 session of its own, whatever session runs the tests.
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_SESSION_TYPE", None)
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                    "TOLLIVANE_CONFIG_DIR", "TMPDIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        return env

    def _run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=WAIT_BUDGET).stdout

    def path(self, name):
        """A path in the desktop's throw-away folder."""
        return os.path.join(self.folder, name)

    # The program's settings.

    def settings_path(self):
        """The program's settings file, in its throw-away configuration folder."""
        return os.path.join(self.env["TOLLIVANE_CONFIG_DIR"], "settings.json")

    def write_settings(self, settings):
        """Writes `settings`, a dict, as the settings file the program reads
        when it next starts."""
        with open(self.settings_path(), "w") as f:
            json.dump(settings, f)

    # The program.

    def start(self, switches, prepare=None):
        """Starts the program; `prepare`, when given, runs in the new process
        just before the program is started in it."""
        def before():
            _end_with_this_process()
            if prepare is not None:
                prepare()
        process = subprocess.Popen([PROGRAM] + list(switches), env=self.env, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=before)
        app = App(process, time.monotonic())
        self.apps.append(app)
        return app

    def start_helper(self, name, arguments=(), commands=False, env=None):
        """Starts one of the test helper programs built beside the tests
        (TOLLIVANE_E2E_HELPERS names their folder); its output is read line
        by line through the returned App's `lines`. With `commands`, lines
        go to its standard input through the App's `say`. `env`, a dict, adds
        to or overrides the desktop's environment for this helper alone."""
        path = os.path.join(os.environ["TOLLIVANE_E2E_HELPERS"], name)
        process = subprocess.Popen([path] + list(arguments), env=dict(self.env, **(env or {})),
                                   text=True,
                                   stdin=subprocess.PIPE if commands else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=_end_with_this_process)
        app = App(process, time.monotonic())
        app.lines = Lines(process.stdout)
        self.apps.append(app)
        return app

    def run(self, switches, timeout=WAIT_BUDGET, prepare=None):
        """Runs the program to its end."""
        return self.start(switches, prepare).finish(timeout)

    # Windows.

    def find_window(self, title, timeout=WAIT_BUDGET):
        """The id of the visible window with exactly this title."""
        pattern = "^" + re.escape(title) + "$"

        def search():
            ids = self._run(["xdotool", "search", "--onlyvisible", "--name", pattern]).split()
            return int(ids[0]) if ids else None
        try:
            return wait_until(search, timeout, "a window titled %r" % title)
        except AssertionError as failure:
            if not timeout:
                raise
            raise AssertionError("%s; %s; %s" % (failure, self.window_manager_state(),
                                                 self.programs_state())) from None

    def programs_state(self):
        """Whether the programs this desktop started still run, and what
        those that ended said last, for a failure's message."""
        said = []
        for app in self.apps:
            name = os.path.basename(app.process.args[0])
            if app.running():
                said.append("%s runs" % name)
                continue
            err = b""
            stream = app.process.stderr
            if stream is not None and not stream.closed:
                # Without a wait: a child the program left may hold the
                # pipe open.
                os.set_blocking(stream.fileno(), False)
                try:
                    while True:
                        data = os.read(stream.fileno(), 65536)
                        if not data:
                            break
                        err += data
                except BlockingIOError:
                    pass
                err = err.decode(errors="replace")[-2000:]
            said.append("%s ended with %s%s" % (name, app.process.returncode,
                                               ", saying: %r" % err if err else ""))
        return "; ".join(said) or "no program started"

    def windows(self, title):
        """The ids of the visible windows with exactly this title, now."""
        pattern = "^" + re.escape(title) + "$"
        return [int(i) for i in
                self._run(["xdotool", "search", "--onlyvisible", "--name", pattern]).split()]

    def windows_of_program(self, program="tollivane"):
        """The ids of the program's visible windows, pop-up menus included
        (of a helper program, when named)."""
        return [int(i) for i in self._run(
            ["xdotool", "search", "--onlyvisible", "--classname", program]).split()]

    def window_opened(self, before, program="tollivane"):
        """A visible window of the program's that is not among the ids in
        `before` (a pop-up menu just opened, say), or None."""
        new = [w for w in self.windows_of_program(program) if w not in before]
        return new[0] if new else None

    def menu_with_keyboard(self, before, program="tollivane"):
        """The program's popup menu (of a helper program, when named) that
        was not among the windows `before`, once it has the keyboard: Qt's
        popup takes the X server's keyboard grab as it maps, and from then
        on every key reaches the menu. (A viewer that captures the system
        shortcuts holds a grab of its own, which hands keys to the menu
        too.) Its first paint comes later still, and says nothing of the
        keys."""
        def opened():
            menu = self.window_opened(before, program)
            if menu is None or not self.override_redirect(menu) or not self.keyboard_grabbed():
                return None
            return menu
        return wait_until(opened, WAIT_BUDGET, "a menu of %s with the keyboard" % program)

    def override_redirect(self, window):
        """Whether the window is one the window manager leaves alone: a
        popup menu or a tool tip."""
        return "Override Redirect State: yes" in self._run(["xwininfo", "-id", str(window)])

    def keyboard_in(self, window, timeout=WAIT_BUDGET):
        """Waits until the X server's input focus is on the window (a dialog
        or chooser just opened, say): keys sent before go to the window that
        had the focus, and a window that is mapped, or even drawn, may not
        have it yet."""
        try:
            wait_until(lambda: self.focus_window() == window, timeout,
                       "the keyboard in window %d" % window)
        except AssertionError as failure:
            raise AssertionError("%s (%r); the focus is in %r; %s" % (
                failure, self._run(["xdotool", "getwindowname", str(window)]).strip(),
                self.focus_window(), self.window_manager_state())) from None

    def focus_window(self):
        """The id of the top-level window that has the X server's input
        focus, or None."""
        text = self._run(["xdotool", "getwindowfocus"]).strip()
        return int(text) if text.isdigit() else None

    def window_gone(self, title, timeout=WAIT_BUDGET):
        pattern = "^" + re.escape(title) + "$"
        try:
            wait_until(
                lambda: not self._run(["xdotool", "search", "--onlyvisible", "--name", pattern]),
                timeout, "the window %r to close" % title)
        except AssertionError as failure:
            raise AssertionError("%s; %s" % (failure, self.window_manager_state())) from None

    def window_manager_state(self):
        """Whether the window manager still runs and which window it made
        active, for a failure's message: a window closed from the keyboard
        or by a close request goes only through it."""
        if self.window_manager is not None and self.window_manager.poll() is not None:
            with open(self.window_manager_log, errors="replace") as f:
                said = f.read().strip()
            return "the window manager exited with %s (it said: %s)" % (
                self.window_manager.returncode, said[-2000:] or "nothing")
        active = self._run(["xdotool", "getactivewindow", "getwindowname"]).strip()
        return "the window manager runs; the active window is %r; %s" % (
            active or None, self._keyboard_grab_state())

    def _keyboard_grab_state(self):
        """Whether some client holds the keyboard: a key the window manager
        binds then never reaches it."""
        try:
            grabbed = self.keyboard_grabbed()
        except RuntimeError:
            return "the display did not answer"
        except AssertionError as odd:
            return str(odd)
        return "another client holds the keyboard" if grabbed else "no client holds the keyboard"

    def keyboard_grabbed(self):
        """Whether a client holds the keyboard grabbed now (the viewer's
        capture of system shortcuts on X11, say). Asked by a grab of a window
        that is not mapped: the X server answers a grab that another client
        holds first (AlreadyGrabbed), and refuses the window only after that
        (GrabNotViewable), so the question never takes the keyboard and
        cannot get in the way of a grab the program takes meanwhile."""
        x11 = _xlib()
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            hidden = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1,
                                             1, 0, 0, 0)
            # GrabModeAsync for both, CurrentTime.
            answer = x11.XGrabKeyboard(display, hidden, 0, 1, 1, 0)
            x11.XDestroyWindow(display, hidden)
        finally:
            x11.XCloseDisplay(display)
        already_grabbed, not_viewable = 1, 3
        if answer not in (already_grabbed, not_viewable):
            raise AssertionError("the keyboard grab's probe was answered %d" % answer)
        return answer == already_grabbed

    def new_keyboard_notices(self, action):
        """How many times the X server told its clients of a new keyboard
        while `action` ran; openbox answers each by letting go of its key
        bindings and taking them again."""
        x11 = _xlib()
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            base, major, minor = ctypes.c_int(), ctypes.c_int(1), ctypes.c_int(0)
            unused = ctypes.c_int()
            if not x11.XkbQueryExtension(display, ctypes.byref(unused), ctypes.byref(base),
                                         ctypes.byref(unused), ctypes.byref(major),
                                         ctypes.byref(minor)):
                raise RuntimeError("the X server has no keyboard extension")
            core_keyboard, new_keyboard, new_keyboard_mask = 0x100, 0, 1 << 0
            x11.XkbSelectEvents(display, core_keyboard, new_keyboard_mask, new_keyboard_mask)
            x11.XSync(display, 0)
            action()
            # The server handles the keys action made before it answers.
            x11.XSync(display, 0)
            notices = 0
            event = _XEvent()
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(event))
                if event.xkb.type == base.value and event.xkb.xkb_type == new_keyboard:
                    notices += 1
            return notices
        finally:
            x11.XCloseDisplay(display)

    def active_window(self):
        """The id of the window that has the keyboard, or None."""
        text = self._run(["xdotool", "getactivewindow"]).strip()
        return int(text) if text else None

    def geometry(self, window):
        """The window's content area as xwininfo reports it: x, y, width, height."""
        text = self._run(["xwininfo", "-id", str(window)])
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", text).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def frame(self, window):
        """The window's frame as the window manager drew it around the
        content (title bar and borders): x, y, width, height."""
        text = self._run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"])
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", text.split("=")[-1]))
        x, y, width, height = self.geometry(window)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def minimum_size(self, window):
        """The minimum size the window asks the window manager for."""
        text = self._run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"])
        match = re.search(r"minimum size: (\d+) by (\d+)", text)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def key(self, window, *keys):
        """Makes the window active and presses the keys (xdotool names, such
        as "ctrl+shift+k" or "alt+F4")."""
        if self.window_manager is not None and self.window_manager.poll() is not None:
            raise AssertionError("no keys sent: " + self.window_manager_state())
        self.activate(window)
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), env=self.env,
                       check=True, capture_output=True, timeout=WAIT_BUDGET)

    def activate(self, window):
        """Asks the window manager to make the window active, as a person's
        click or Alt+Tab does, and returns once it has the keyboard."""
        # --sync waits for the window manager to make the window active, which
        # it may never do: bounded, so a refusal fails the test instead of
        # hanging it.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], env=self.env,
                       check=True, capture_output=True, timeout=WAIT_BUDGET)
        # The window manager's word that the window is active is not the
        # X server's: keys go where the server's input focus is.
        self.keyboard_in(window)

    def close(self, window):
        """Asks the window manager to close the window, as its close button
        does (a _NET_CLOSE_WINDOW request; the program gets WM_DELETE_WINDOW)."""
        x11 = _xlib()
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            event = _XClientMessageEvent(
                type=33, send_event=1, display=display, window=window,  # ClientMessage
                message_type=x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0), format=32)
            event.data[1] = 2  # the request comes from a pager or the user's tool
            root = x11.XDefaultRootWindow(display)
            mask = (1 << 19) | (1 << 20)  # SubstructureRedirect, SubstructureNotify
            x11.XSendEvent(display, root, 0, mask, ctypes.byref(_XEvent(client=event)))
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def runs(self, x, y, width, background, least=20):
        """The runs of at least `least` pixels of another colour than
        `background` along the screen's row `y`, from `x` for `width`
        pixels, as (start, end) from `x`: the controls of a toolbar."""
        return runs(self.capture(x, y, width, 1), background, least)

    def xdotool(self, *arguments):
        """Runs xdotool with these arguments (real X events through XTEST)."""
        arguments = [str(a) for a in arguments]
        # "mousemove --sync" waits until the pointer has moved, which it
        # never does when it is there already: this xdotool then gave up
        # after 15 s, a minute of the computer list's test. No wait is due.
        if (arguments[:2] == ["mousemove", "--sync"] and len(arguments) >= 4
                and self.pointer() == (arguments[2], arguments[3])):
            del arguments[1]
        subprocess.run(["xdotool"] + arguments, env=self.env, check=True,
                       capture_output=True, timeout=WAIT_BUDGET)

    def pointer(self):
        """Where the pointer is on the desktop's screen, as the strings
        xdotool reads for a place ("x", "y"), or None while it is on
        another screen."""
        fields = dict(line.split("=", 1) for line in self._run(
            ["xdotool", "getmouselocation", "--shell"]).split())
        if fields.get("SCREEN") != str(self.screen):
            return None
        return fields.get("X"), fields.get("Y")

    def press_shift(self):
        """Presses the left Shift and lets it go."""
        self.xdotool("key", "shift")

    def shot(self, name, picture=None, settle=False, still_window=None):
        """Keeps a picture of the whole screen, or `picture` taken earlier,
        as `name`.png in the folder TOLLIVANE_E2E_SHOTS names, when it is
        set; with `settle`, the screen once it has stopped changing, past
        the last paint of a window just shown (see still()); with
        `still_window`, the screen once that window has stopped changing,
        for a screen that never does (a host that keeps painting)."""
        folder = os.environ.get("TOLLIVANE_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            if picture is None and still_window is not None:
                self.still(*self.geometry(still_window))
                picture = self.capture()
            elif picture is None:
                picture = self.still() if settle else self.capture()
            picture.write_png(os.path.join(folder, name + ".png"))

    def still(self, x=0, y=0, width=None, height=None):
        """A picture of the screen, or of the part with this top left corner
        and size, once it has stayed the same for STILL seconds and shows
        more than one colour: a window drawn, past the last paint of one
        just shown or changed. For pictures kept for a person; a check waits
        for what it checks."""
        def look():
            picture = self.capture(x, y, width, height)
            first = picture.rows[0]
            drawn = (first != first[:3] * picture.width
                     or any(row != first for row in picture.rows))
            return picture if drawn else None
        return steady(look, STILL, WAIT_BUDGET, "the screen to be still")

    def capture(self, x=0, y=0, width=None, height=None):
        """A picture of the screen, window frames included: the whole of it,
        or the part with this top left corner and size, which must lie on
        the screen (OffScreen otherwise)."""
        width = self.width - x if width is None else width
        height = self.height - y if height is None else height
        if x < 0 or y < 0 or width <= 0 or height <= 0 or x + width > self.width \
                or y + height > self.height:
            # The X server answers that with an error that ends the process.
            raise OffScreen("%dx%d at %d,%d is not wholly on the screen" % (width, height, x, y))
        x11 = _xlib()
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            handle = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, width,
                                   height, 0xFFFFFFFF, 2)  # ZPixmap
            image = handle.contents
            data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
            stride, bits = image.bytes_per_line, image.bits_per_pixel
            masks = (image.red_mask, image.green_mask, image.blue_mask)
            x11.XDestroyImage(handle)
            return Picture(width, height, _rgb_rows(data, stride, bits, masks, width, height))
        finally:
            x11.XCloseDisplay(display)


class DesktopTest(unittest.TestCase):
    """A test case whose tests share one desktop, self.desktop."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def assertColour(self, pixel, expected, where=""):
        """Each channel within one step of the expected (r, g, b)."""
        if any(abs(a - b) > 1 for a, b in zip(pixel, expected)):
            self.fail("%s: %r is not %r" % (where, pixel, expected))


def main():
    """Runs the calling file's tests for the program named on the command line."""
    global PROGRAM
    if len(sys.argv) < 2:
        sys.exit("usage: %s <path of tollivane> [unittest options]" % sys.argv[0])
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)
