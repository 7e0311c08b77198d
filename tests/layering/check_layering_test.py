#!/usr/bin/env python3
"""Runs check_layering.py on small trees of kit components and reads what it
says: a cycle among the components fails however its steps are made, and a
layering that only joins again below (a diamond) passes.

Usage: check_layering_test.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent / 'check_layering.py'


def run_check(components, files):
    """The check's exit status and lines on a tree whose root CMakeLists.txt
    declares `components` (name -> the kit components it names) and whose
    kit holds `files` (path -> the paths it includes)."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        lines = [f'kit_component({name} DEPS {" ".join("kit::" + d.lower() for d in deps)})'
                 for name, deps in components.items()]
        (root / 'CMakeLists.txt').write_text('\n'.join(lines) + '\n')
        for path, targets in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(
                '#pragma once\n' + ''.join(f'#include "{t}"\n' for t in targets))
        done = subprocess.run([sys.executable, str(CHECK), str(root)],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout.splitlines()


class ComponentCycles(unittest.TestCase):
    def test_a_cycle_fails_however_its_steps_are_made(self):
        # No file includes one that includes it back: only the components
        # go round.
        cases = [
            ('an upward dependency declared beside the downward one',
             {'Net': ['Link'], 'Link': ['Net']},
             {'kit/Net/Socket.hpp': [], 'kit/Net/Route.hpp': ['kit/Link/Path.hpp'],
              'kit/Link/Path.hpp': [], 'kit/Link/Record.hpp': ['kit/Net/Socket.hpp']},
             ['kit components Link, Net build on each other: '
              'Link on Net (declared and included); Net on Link (declared and included)']),
            ('three components round, each step declared',
             {'Util': ['Messages'], 'Wire': ['Util'], 'Messages': ['Wire']},
             {'kit/Util/Clock.hpp': ['kit/Messages/Ping.hpp'], 'kit/Util/Bytes.hpp': [],
              'kit/Wire/Reader.hpp': ['kit/Util/Bytes.hpp'],
              'kit/Messages/Ping.hpp': ['kit/Wire/Reader.hpp']},
             ['kit components Messages, Util, Wire build on each other: '
              'Messages on Wire (declared and included); Util on Messages (declared and '
              'included); Wire on Util (declared and included)']),
            ('an upward include the list does not declare',
             {'Net': [], 'Link': ['Net']},
             {'kit/Net/Socket.hpp': [], 'kit/Net/Route.hpp': ['kit/Link/Path.hpp'],
              'kit/Link/Path.hpp': [], 'kit/Link/Record.hpp': ['kit/Net/Socket.hpp']},
             ['kit/Net/Route.hpp: includes "kit/Link/Path.hpp", but Net does not depend on Link',
              'kit components Link, Net build on each other: '
              'Link on Net (declared and included); Net on Link (included)']),
            ('a component that declares itself',
             {'Util': ['Util']},
             {'kit/Util/Clock.hpp': ['kit/Util/Bytes.hpp'], 'kit/Util/Bytes.hpp': []},
             ['kit component Util builds on itself: Util on Util (declared)']),
            ('two paths down that join again, and no cycle',
             {'Util': [], 'Net': ['Util'], 'Crypto': ['Util'], 'Link': ['Net', 'Crypto']},
             {'kit/Util/Bytes.hpp': [], 'kit/Net/Socket.hpp': ['kit/Util/Bytes.hpp'],
              'kit/Crypto/Key.hpp': ['kit/Util/Bytes.hpp'],
              'kit/Link/Record.hpp': ['kit/Net/Socket.hpp', 'kit/Crypto/Key.hpp']},
             []),
        ]
        for name, components, files, expected in cases:
            with self.subTest(name):
                status, lines = run_check(components, files)
                self.assertEqual(lines, expected)
                self.assertEqual(status, 1 if expected else 0)


if __name__ == '__main__':
    unittest.main()
