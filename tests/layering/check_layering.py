#!/usr/bin/env python3
"""Checks that the code keeps to the layering the build declares.

A file of kit component Y may include "kit/X/..." only when Y's dependency
list (kit_component(...) in the root CMakeLists.txt) names X, directly or
through what X builds on. Every kit dependency a component declares must be
included by at least one of its files, so the list says what is really used.
The kit never includes the application or the tests, and app/core never
includes Qt.

Usage: check_layering.py <source root>. Prints each breach and exits 1 if
there is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
COMPONENT = re.compile(r'kit_component\(\s*(\w+)([^)]*)\)')
KIT_DEP = re.compile(r'\bkit::(\w+)\b')
QT_INCLUDE = re.compile(r'^(Q[A-Za-z0-9]|Qt[A-Za-z]+/)')
SOURCES = ('.hpp', '.cpp', '.h', '.cc')


def sources(folder):
    return sorted(p for p in folder.rglob('*') if p.suffix in SOURCES and p.is_file())


def includes(path):
    return INCLUDE.findall(path.read_text(encoding='utf-8', errors='replace'))


def declared_components(root):
    text = (root / 'CMakeLists.txt').read_text(encoding='utf-8')
    text = re.sub(r'#[^\n]*', '', text)
    components = {}
    for name, args in COMPONENT.findall(text):
        components[name] = [dep for dep in KIT_DEP.findall(args) if dep != 'kit']
    return components


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.').resolve()
    components = declared_components(root)
    by_lower = {name.lower(): name for name in components}
    problems = []

    direct = {}
    for name, deps in components.items():
        direct[name] = set()
        for dep in deps:
            if dep not in by_lower:
                problems.append(f'CMakeLists.txt: {name} depends on kit::{dep}, which is no component')
            else:
                direct[name].add(by_lower[dep])

    def reachable(name):
        seen, todo = set(), list(direct.get(name, ()))
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(direct.get(dep, ()))
        return seen

    kit = root / 'kit'
    for folder in sorted(p for p in kit.iterdir() if p.is_dir()):
        name = folder.name
        if name not in components:
            problems.append(f'kit/{name}: a folder that no kit_component builds')
            continue
        allowed = reachable(name) | {name}
        used = set()
        for path in sources(folder):
            relative = path.relative_to(root)
            for target in includes(path):
                parts = target.split('/')
                if parts[0] == 'kit' and len(parts) > 2:
                    used.add(parts[1])
                    if parts[1] not in allowed:
                        problems.append(f'{relative}: includes "{target}", but {name} '
                                        f'does not depend on {parts[1]}')
                elif parts[0] in ('app', 'tests'):
                    problems.append(f'{relative}: the kit includes "{target}"')
        for dep in sorted(direct.get(name, ())):
            if dep not in used:
                problems.append(f'CMakeLists.txt: {name} declares kit::{dep.lower()}, '
                                f'but none of its files includes kit/{dep}/')

    core = root / 'app' / 'core'
    if core.is_dir():
        for path in sources(core):
            text = path.read_text(encoding='utf-8', errors='replace')
            for target in INCLUDE.findall(text):
                if QT_INCLUDE.match(target):
                    problems.append(f'{path.relative_to(root)}: app/core includes Qt ("{target}")')
            if 'Q_OBJECT' in text:
                problems.append(f'{path.relative_to(root)}: app/core declares a Qt object')

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
