#!/usr/bin/env python3
"""Checks that the code keeps to the layering the build declares.

A file of kit component Y may include "kit/X/..." only when Y's dependency
list (kit_component(...) in the root CMakeLists.txt) names X, directly or
through what X builds on. Every kit dependency a component declares must be
included by at least one of its files, so the list says what is really used.
The components form no cycle: none builds on itself through what it
declares or what its files include, so a dependency that runs back up
fails even when the list declares it. The kit never includes the
application or the tests, and app/core never includes Qt.

The application's folders are layers, listed lowest first in APP_LAYERS
(app/CMakeLists.txt): a file under app/ may include "app/X/..." only when X
is its own folder or one listed before it, and every folder that holds
sources is listed.

The application and the kit have no include loop: taking a .hpp and its
.cpp as one type, no file includes a header of a type that includes the
file's own type back, directly or round more types, in its folder or in
another. So within a folder, too, every include runs one way: down, to the
types the file's own type builds on.

app/Desktop, the window system under the windows, does not include the
viewer's headers (app/Viewer, app/core/Viewer): what it needs of a window is
handed to it.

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


APP_LAYERS = re.compile(r'set\(\s*APP_LAYERS\s+([^)]*)\)')


def app_layers(root):
    """The application's folders, lowest first, as app/CMakeLists.txt lists
    them ("." is app/ itself)."""
    path = root / 'app' / 'CMakeLists.txt'
    if not path.is_file():
        return None
    text = re.sub(r'#[^\n]*', '', path.read_text(encoding='utf-8'))
    found = APP_LAYERS.search(text)
    return found.group(1).split() if found else []


def check_app(root, problems):
    app = root / 'app'
    layers = app_layers(root)
    if layers is None:
        return
    if not layers:
        problems.append('app/CMakeLists.txt: no APP_LAYERS list')
        return
    rank = {layer: i for i, layer in enumerate(layers)}
    for path in sources(app):
        folder = path.parent.relative_to(app).as_posix()
        relative = path.relative_to(root)
        if folder not in rank:
            problems.append(f'{relative}: app/{folder} is not in APP_LAYERS')
            continue
        for target in includes(path):
            parts = target.split('/')
            if parts[0] != 'app' or len(parts) < 2:
                continue
            included = '/'.join(parts[1:-1]) or '.'
            if included not in rank:
                problems.append(f'{relative}: includes "{target}", from a folder not in APP_LAYERS')
            elif rank[included] > rank[folder]:
                problems.append(f'{relative}: includes "{target}", from app/{included}, '
                                f'a layer above app/{folder}')


# The trees in which no type's includes lead back to it.
LOOP_FREE = ('app', 'kit')


def loops(root, folders):
    """The include loops among the files under `folders`, taken as types (a
    .hpp and its .cpp are one, named by their path without the suffix): each
    as the sorted names of the types in it."""
    types = {}
    for folder in folders:
        for path in sources(folder):
            types.setdefault(path.relative_to(root).with_suffix('').as_posix(), []).append(path)
    edges = {}
    for name, paths in types.items():
        edges[name] = set()
        for path in paths:
            for target in includes(path):
                included = pathlib.PurePosixPath(target).with_suffix('').as_posix()
                if included != name and included in types:
                    edges[name].add(included)
    return cycles(edges)


def cycles(edges):
    """The cycles of the graph `edges` (each name to the set of names it
    leads to): each strongly connected part of more than one name, or one
    name that leads to itself, as its sorted names."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(name):
        index[name] = low[name] = len(index)
        stack.append(name)
        on_stack.add(name)
        for other in sorted(edges[name]):
            if other not in index:
                visit(other)
                low[name] = min(low[name], low[other])
            elif other in on_stack:
                low[name] = min(low[name], index[other])
        if low[name] == index[name]:
            component = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.append(other)
                if other == name:
                    break
            if len(component) > 1 or name in edges[name]:
                found.append(sorted(component))

    for name in sorted(edges):
        if name not in index:
            visit(name)
    return found


def check_loops(root, problems):
    folders = [root / tree for tree in LOOP_FREE if (root / tree).is_dir()]
    for loop in loops(root, folders):
        problems.append(', '.join(loop) + ' include each other')


def check_component_cycles(components, declared, included, problems):
    """Fails every cycle among the kit components, each step of it declared
    in a dependency list, made by an include, or both."""
    edges = {name: set() for name in components}
    for name in components:
        edges[name] |= declared.get(name, set())
        edges[name] |= {dep for dep in included.get(name, ()) if dep != name and dep in edges}
    for cycle in cycles(edges):
        steps = []
        for name in cycle:
            for dep in sorted(edges[name] & set(cycle)):
                how = [word for word, made in (('declared', dep in declared.get(name, ())),
                                               ('included', dep != name and
                                                dep in included.get(name, ())))
                       if made]
                steps.append(f'{name} on {dep} ({" and ".join(how)})')
        which = (f'kit components {", ".join(cycle)} build on each other' if len(cycle) > 1
                 else f'kit component {cycle[0]} builds on itself')
        problems.append(f'{which}: ' + '; '.join(steps))


def check_desktop(root, problems):
    desktop = root / 'app' / 'Desktop'
    if not desktop.is_dir():
        return
    for path in sources(desktop):
        for target in includes(path):
            if target.startswith(('app/Viewer/', 'app/core/Viewer/')):
                problems.append(f'{path.relative_to(root)}: includes "{target}", the viewer\'s, '
                                f'from the window system below it')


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
    included = {}
    for folder in sorted(p for p in kit.iterdir() if p.is_dir()):
        name = folder.name
        if name not in components:
            problems.append(f'kit/{name}: a folder that no kit_component builds')
            continue
        allowed = reachable(name) | {name}
        used = included[name] = set()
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
    check_component_cycles(components, direct, included, problems)

    core = root / 'app' / 'core'
    if core.is_dir():
        for path in sources(core):
            text = path.read_text(encoding='utf-8', errors='replace')
            for target in INCLUDE.findall(text):
                if QT_INCLUDE.match(target):
                    problems.append(f'{path.relative_to(root)}: app/core includes Qt ("{target}")')
            if 'Q_OBJECT' in text:
                problems.append(f'{path.relative_to(root)}: app/core declares a Qt object')

    check_app(root, problems)
    check_loops(root, problems)
    check_desktop(root, problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
