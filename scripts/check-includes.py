#!/usr/bin/env python3
"""Checks that every component includes only what its CMake declaration lets it use.

Each folder (base, matrix-client, core, ...) declares its components with `tovra_component(name
DIR subdir DEPS ... PRIVATE_DEPS ...)`. A component's files are its sources (src/<subdir>/) and its
public headers: a header that shares its name with a source file of that component alone, or else
one under include/<prefix>/<subdir>/. For every `#include "..."` of one of those files that names
a header of another component, the check requires:

- the layer order of the folders: base < matrix-client < core < analytics, shell, minutes < app, and no
  product folder includes testkit (test doubles serve tests only);
- the included component among the includer's dependencies: its DEPS and PRIVATE_DEPS (and what
  a later target_link_libraries adds), and, through each of those, their public dependencies
  (public dependencies are passed on, private ones are not).

Tests (tests/ folders) are not checked: a test executable declares its own DEPS. A header that no
component owns is checked for the layer order alone.

Usage: check-includes.py <source root>   Exits 1 and names each wrong include.
"""
import os
import re
import sys

# folder -> (include prefix, layer). Equal layers may not include each other.
FOLDERS = {
    'base': ('base', 0),
    'matrix-client': ('mxc', 1),
    'core': ('matrix_core', 2),
    'analytics': ('analytics', 3),
    'shell': ('shell', 3),
    'minutes': ('minutes', 3),
    'app': ('app', 4),
    'testkit': ('testkit', 5),
}
TEST_ONLY = {'testkit'}

CALL = re.compile(r'\b(tovra_component|target_link_libraries|add_library)\s*\(', re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_EXT = ('.cpp', '.hpp', '.h', '.cc', '.ipp', '.inc')


def calls(text):
    """(function, [arguments]) for each call of interest, comments removed."""
    text = re.sub(r'#[^\n]*', '', text)
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {'(': 1, ')': -1}.get(text[i], 0)
            i += 1
        yield m.group(1), text[m.end():i - 1].split()


class Component:
    def __init__(self, name, folder, subdir):
        self.name, self.folder, self.subdir = name, folder, subdir
        self.public, self.private = [], []


def parse_folders(root):
    components, aliases, links = {}, {}, []
    for folder in FOLDERS:
        path = os.path.join(root, folder, 'CMakeLists.txt')
        if not os.path.exists(path):
            continue
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for func, args in calls(text):
            if func == 'tovra_component' and 'DIR' in args:
                comp = Component(args[0], folder, args[args.index('DIR') + 1])
                mode = None
                for a in args[1:]:
                    if a in ('DIR', 'DEPS', 'PRIVATE_DEPS'):
                        mode = a
                    elif mode == 'DEPS':
                        comp.public.append(a)
                    elif mode == 'PRIVATE_DEPS':
                        comp.private.append(a)
                components[comp.name] = comp
            elif func == 'target_link_libraries':
                links.append(args)
    # Links added after a declaration extend it; an aggregate target's links are its members.
    for args in links:
        comp, mode = components.get(args[0]), 'PUBLIC'
        for a in args[1:]:
            if a in ('PUBLIC', 'PRIVATE', 'INTERFACE'):
                mode = a
            elif comp is None:
                aliases.setdefault(args[0], []).append(a)
            else:
                (comp.private if mode == 'PRIVATE' else comp.public).append(a)
    return components, aliases


def public_closure(names, components, aliases):
    """Every component reachable from `names` through public dependencies and aggregate targets."""
    seen, todo = set(), list(names)
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        if n in components:
            todo.extend(components[n].public)
        todo.extend(aliases.get(n, []))
    return seen


def files_under(path):
    for dirpath, _, names in os.walk(path):
        for n in names:
            if n.endswith(SOURCE_EXT):
                yield os.path.join(dirpath, n)


def owners(root, components):
    """file path -> component, and header include name -> component (None: unowned)."""
    file_owner, header_owner = {}, {}
    by_folder = {}
    for c in components.values():
        by_folder.setdefault(c.folder, []).append(c)
    for folder, comps in by_folder.items():
        prefix = FOLDERS[folder][0]
        stems = {}
        for c in comps:
            for f in files_under(os.path.join(root, folder, 'src', c.subdir)):
                best = file_owner.get(f)
                if best is None or len(c.subdir) > len(best.subdir):
                    file_owner[f] = c
        for f, c in file_owner.items():
            if c.folder == folder and f.endswith('.cpp'):
                stems.setdefault(os.path.splitext(os.path.basename(f))[0], set()).add(c.name)
        inc_root = os.path.join(root, folder, 'include')
        for f in files_under(os.path.join(inc_root, prefix)):
            rel = os.path.relpath(f, inc_root).replace(os.sep, '/')
            sub = os.path.dirname(rel)[len(prefix) + 1:]
            owner = None
            named = stems.get(os.path.splitext(os.path.basename(f))[0], set())
            if len(named) == 1:
                owner = components[next(iter(named))]
            else:
                for c in comps:
                    if (sub == c.subdir or sub.startswith(c.subdir + '/')) and (
                            owner is None or len(c.subdir) > len(owner.subdir)):
                        owner = c
            header_owner[rel] = owner
            if owner is not None:
                file_owner[f] = owner
    return file_owner, header_owner


def folder_of_include(name):
    top = name.split('/', 1)[0]
    for folder, (prefix, _) in FOLDERS.items():
        if top == prefix:
            return folder
    return None


def check(root):
    components, aliases = parse_folders(root)
    file_owner, header_owner = owners(root, components)
    problems = []
    for path, comp in sorted(file_owner.items()):
        allowed = public_closure(comp.public + comp.private, components, aliases)
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            name = m.group(1)
            target_folder = folder_of_include(name)
            if target_folder is None:
                continue
            line = text.count('\n', 0, m.start()) + 1
            where = f'{os.path.relpath(path, root)}:{line}'
            if target_folder in TEST_ONLY and comp.folder not in TEST_ONLY:
                problems.append(f'{where}: {comp.name} includes the test double "{name}"')
                continue
            mine, theirs = FOLDERS[comp.folder][1], FOLDERS[target_folder][1]
            if target_folder != comp.folder and mine <= theirs:
                problems.append(f'{where}: {comp.name} ({comp.folder}) includes "{name}" of '
                                f'{target_folder}, which is not below it')
                continue
            if name not in header_owner and target_folder in FOLDERS:
                problems.append(f'{where}: {comp.name} includes "{name}", which does not exist')
                continue
            owner = header_owner.get(name)
            if owner is None or owner is comp:
                continue
            if owner.name not in allowed:
                problems.append(f'{where}: {comp.name} includes "{name}" of {owner.name}, '
                                f'which is not among its dependencies')
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) break the declared dependencies')
        return 1
    print('every include follows the declared dependencies')
    return 0


if __name__ == '__main__':
    sys.exit(main())
