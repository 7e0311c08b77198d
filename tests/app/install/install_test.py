"""The program as `cmake --install` puts it into a prefix: exactly the
program, its desktop entry, its icons and its metainfo; the entry and the
metainfo pass the desktop's own validators and agree with the program; the
icons are the logo the program carries; the installed program starts and
quits on a desktop with the build and source trees out of its reach; and the
Debian package built from the tree asks for the exact Qt it was built with.

Run as `python3 install_test.py <build tree> <source tree> <version>
<identifier>`, inside a private network namespace (the program runs on Xvfb
through the end-to-end tests' harness).
"""

import configparser
import ctypes
import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

BUILD = SOURCE = VERSION = APP_ID = PREFIX = None

# The sizes of an icon theme's folders that the desktop looks in for an
# application's icon, from a menu's 16 to a launcher's 256.
ICON_SIZES = {16, 24, 32, 48, 64, 128, 256}

CLONE_NEWNS = 0x00020000
MS_RDONLY, MS_NOSUID, MS_NODEV = 0x1, 0x2, 0x4
MS_REC, MS_PRIVATE = 0x4000, 0x40000


def hide(paths):
    """In this process (a child about to start a program): a mount namespace
    of its own in which each path is an empty read-only folder. Raises
    OSError when that fails, so a test never runs with the folders in reach
    by mistake."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                           ctypes.c_char_p]

    def check(result, what):
        if result != 0:
            error = ctypes.get_errno()
            raise OSError(error, "%s: %s" % (what, os.strerror(error)))
    check(libc.unshare(CLONE_NEWNS), "unshare")
    check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "private mounts")
    for path in paths:
        check(libc.mount(b"tmpfs", path.encode(), b"tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                         b"size=4k"), "cover " + path)


def read_entry(path):
    parser = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=harness.WAIT_BUDGET)


def setUpModule():
    global PREFIX
    PREFIX = tempfile.mkdtemp(prefix="tollivane-prefix.")
    result = run(["cmake", "--install", BUILD, "--prefix", PREFIX])
    if result.returncode != 0:
        shutil.rmtree(PREFIX, ignore_errors=True)
        raise AssertionError("cmake --install failed: %s%s" % (result.stdout, result.stderr))


def tearDownModule():
    shutil.rmtree(PREFIX, ignore_errors=True)


def installed(*parts):
    return os.path.join(PREFIX, *parts)


def entry_path():
    return installed("share", "applications", APP_ID + ".desktop")


class InstalledFiles(unittest.TestCase):

    def test_installs_the_program_entry_metainfo_and_icons_and_nothing_else(self):
        found = set()
        for folder, _, names in os.walk(PREFIX):
            found.update(os.path.relpath(os.path.join(folder, name), PREFIX)
                         for name in names)
        expected = {"bin/tollivane", "share/applications/%s.desktop" % APP_ID,
                    "share/metainfo/%s.metainfo.xml" % APP_ID}
        expected.update("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID)
                        for size in ICON_SIZES)
        self.assertEqual(found, expected)
        self.assertTrue(os.access(installed("bin", "tollivane"), os.X_OK))

    def test_icons_are_the_logo_at_each_size(self):
        logo = harness.Picture.read_png(os.path.join(SOURCE, "app", "resources", "Tollivane.png"))
        for size in sorted(ICON_SIZES):
            with self.subTest(size=size):
                icon = harness.Picture.read_png(installed(
                    "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", APP_ID + ".png"))
                self.assertEqual((icon.width, icon.height), (size, size))
                if size == logo.width:
                    self.assertEqual(icon.rows, logo.rows)
                    continue
                # Where the logo is flat over the part of it one icon pixel
                # covers (and one pixel around it), any fair scaling gives
                # that colour: compare there.
                step = logo.width / size
                compared = 0
                for y in range(size):
                    y0, y1 = max(0, int(y * step) - 1), min(logo.height, int((y + 1) * step) + 1)
                    for x in range(size):
                        x0, x1 = max(0, int(x * step) - 1), min(logo.width, int((x + 1) * step) + 1)
                        block = [logo.pixel(i, j) for j in range(y0, y1) for i in range(x0, x1)]
                        if any(max(p[c] for p in block) - min(p[c] for p in block) > 8
                               for c in range(3)):
                            continue
                        mean = [sum(p[c] for p in block) / len(block) for c in range(3)]
                        if any(abs(a - b) > 3 for a, b in zip(icon.pixel(x, y), mean)):
                            self.fail("pixel %d,%d is %r, the logo there %r"
                                      % (x, y, icon.pixel(x, y), mean))
                        compared += 1
                self.assertGreater(compared, size * size // 4, "too little of the logo is flat")

    def test_desktop_entry_is_valid_and_starts_the_installed_program(self):
        result = run(["desktop-file-validate", entry_path()])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = read_entry(entry_path())
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Tollivane")
        for key in ("Exec", "TryExec"):
            # The program's name, which the desktop finds in the prefix's bin/.
            self.assertEqual(entry[key].split()[0], "tollivane", key)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertTrue({"Network", "RemoteAccess"} <= set(entry["Categories"].split(";")))
        self.assertIn("remote", entry["Keywords"].split(";"))

    def test_metainfo_is_valid_and_names_the_entry_and_the_version(self):
        metainfo = installed("share", "metainfo", APP_ID + ".metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(metainfo).getroot()
        entry = read_entry(entry_path())
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), APP_ID + ".desktop")
        self.assertEqual(component.findtext("name"), entry["Name"])
        self.assertEqual(component.findtext("summary"), entry["Comment"])
        self.assertTrue(component.findall("description/p"))
        releases = component.findall("releases/release")
        self.assertEqual([r.get("version") for r in releases], [VERSION])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d\d-\d\d$")


class InstalledProgramRuns(harness.DesktopTest):
    """The installed program on a desktop, with the build and source trees
    covered by empty folders: what it needs comes from the prefix and the
    system, or it does not start."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.PROGRAM = installed("bin", "tollivane")
        cls.hidden = [BUILD, SOURCE]
        for path in cls.hidden:
            if os.path.commonpath([path, PREFIX]) == path:
                raise AssertionError("the prefix %s is inside %s" % (PREFIX, path))
        # A sanitizer build reads its leak suppressions from the source
        # tree; give it a copy outside.
        suppressions = cls.desktop.path("lsan.supp")
        shutil.copy(os.path.join(SOURCE, "tests", "app", "e2e", "lsan.supp"), suppressions)
        cls.desktop.env["LSAN_OPTIONS"] = "suppressions=" + suppressions

    def prepare(self):
        hide(self.hidden)

    def test_smoke_test_passes_with_the_trees_out_of_reach(self):
        # The cover, as a program started the same way sees it: each tree
        # is gone or empty.
        script = 'for p; do [ ! -e "$p" ] || [ -z "$(ls -A "$p")" ] || echo "$p"; done'
        listing = subprocess.run(["/bin/sh", "-c", script, "sh"] + self.hidden,
                                 capture_output=True, text=True, preexec_fn=self.prepare)
        self.assertEqual((listing.returncode, listing.stdout), (0, ""), listing.stderr)
        result = self.desktop.run(["--smoke"], prepare=self.prepare)
        self.assertEqual((result.code, result.out), (0, "smoke ok\n"), result)

    def test_window_carries_the_logo_and_the_entry_s_window_class(self):
        app = self.desktop.start([], prepare=self.prepare)
        window = self.desktop.find_window("Tollivane")
        text = run(["xprop", "-display", self.desktop.display, "-id", str(window), "-len",
                    str(1 << 22), "-f", "_NET_WM_ICON", "32c", "WM_CLASS", "_NET_WM_ICON"]).stdout
        self.desktop.close(window)
        result = app.finish()
        self.assertEqual(result.code, 0, result)
        classes = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', text)
        self.assertIsNotNone(classes, text[:500])
        self.assertEqual(classes.group(2), read_entry(entry_path())["StartupWMClass"])
        # The window's icon is the logo compiled into the program: the same
        # colours wherever the logo is opaque.
        icon = re.search(r"_NET_WM_ICON\(CARDINAL\) = ([0-9, ]+)", text)
        self.assertIsNotNone(icon, text[:500])
        values = [int(v) for v in icon.group(1).split(",")]
        logo = harness.Picture.read_png(os.path.join(SOURCE, "app", "resources", "Tollivane.png"))
        self.assertEqual(values[:2], [logo.width, logo.height])
        for y in range(logo.height):
            for x in range(logo.width):
                argb = values[2 + y * logo.width + x]
                if argb >> 24 == 0xFF:
                    colour = ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)
                    self.assertEqual(colour, logo.pixel(x, y), "icon pixel %d,%d" % (x, y))


def built_qt_version():
    """The version of the Qt the tree was configured with, as its CMake
    package says."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        folder = re.search(r"^Qt6Core_DIR:PATH=(.*)$", f.read(), re.M).group(1)
    with open(os.path.join(folder, "Qt6CoreConfigVersionImpl.cmake")) as f:
        return re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', f.read()).group(1)


def control_field(package, name):
    """A field of a Debian package's control file, read from the package's
    ar archive and its control.tar.*."""
    with open(package, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        raise AssertionError("%s is no ar archive" % package)
    offset = 8
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        member = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode())
        body = data[offset + 60:offset + 60 + size]
        if member.startswith("control.tar"):
            with tarfile.open(fileobj=io.BytesIO(body)) as archive:
                control = archive.extractfile(archive.getmember("./control")).read().decode()
            found = re.search(r"^%s: (.*)$" % name, control, re.M)
            return found.group(1) if found else None
        offset += 60 + size + size % 2
    raise AssertionError("no control archive in %s" % package)


def installed_provides(package):
    """What an installed Debian package provides, from dpkg's status file."""
    with open("/var/lib/dpkg/status") as f:
        for block in f.read().split("\n\n"):
            if re.search(r"^Package: %s$" % re.escape(package), block, re.M):
                found = re.search(r"^Provides: (.*)$", block, re.M)
                return found.group(1) if found else ""
    return ""


class DebianPackage(unittest.TestCase):

    def test_depends_on_the_qt_release_it_was_built_with(self):
        # The program calls Qt's private interfaces, which hold only for
        # that release; libqt6core6 (>= 6.4.0) let another Qt 6 in. The
        # dependencies this tree names are the ones checked, so the library
        # versions dpkg-shlibdeps would add, and stripping, are left out.
        folder = tempfile.mkdtemp(prefix="tollivane-package.")
        try:
            result = subprocess.run(
                ["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", folder,
                 "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF", "-D", "CPACK_STRIP_FILES=OFF"],
                capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            packages = glob.glob(os.path.join(folder, "*.deb"))
            self.assertEqual(len(packages), 1, packages)
            depends = control_field(packages[0], "Depends") or ""
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        abi = "qt6-base-abi (= %s)" % built_qt_version()
        self.assertIn(abi, [d.strip() for d in depends.split(",")], depends)
        # The name is the one Debian's Qt gives its release, so the package
        # installs beside the Qt it was built with.
        provides = installed_provides("libqt6core6")
        self.assertIn(abi, [p.strip() for p in provides.split(",")], provides)


def main():
    global BUILD, SOURCE, VERSION, APP_ID
    if len(sys.argv) < 5:
        sys.exit("usage: %s <build tree> <source tree> <version> <identifier>" % sys.argv[0])
    BUILD, SOURCE = (os.path.realpath(p) for p in sys.argv[1:3])
    VERSION, APP_ID = sys.argv[3:5]
    del sys.argv[1:5]
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    main()
